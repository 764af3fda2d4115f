#pragma once
// Why a settings body was rejected; it reaches the request's completion as a parse error.
#include <string_view>

namespace tresk {

enum class OVSettingsRequestSettingsError {
    settingsIsEmpty,
    experimentFormatIsIncorrect,
    segmentsFormatIsIncorrect,
    statusFail,
    responseHandlingFail,
    unhandledStatusCode,
    invalidParser,
};

std::string_view stringValue(OVSettingsRequestSettingsError error);

}  // namespace tresk
