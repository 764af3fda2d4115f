/*
 * Gives each reason for rejecting a settings body a text spelled exactly like its enumerator.
 */
#include "tresk/Main/Settings/OVSettingsRequestSettingsError.hpp"

namespace tresk {

std::string_view stringValue(OVSettingsRequestSettingsError error) {
    switch (error) {
        case OVSettingsRequestSettingsError::settingsIsEmpty: return "settingsIsEmpty";
        case OVSettingsRequestSettingsError::experimentFormatIsIncorrect: return "experimentFormatIsIncorrect";
        case OVSettingsRequestSettingsError::segmentsFormatIsIncorrect: return "segmentsFormatIsIncorrect";
        case OVSettingsRequestSettingsError::statusFail: return "statusFail";
        case OVSettingsRequestSettingsError::responseHandlingFail: return "responseHandlingFail";
        case OVSettingsRequestSettingsError::unhandledStatusCode: return "unhandledStatusCode";
        case OVSettingsRequestSettingsError::invalidParser: return "invalidParser";
    }
    // Reached only by a value outside the enumerators, such as a cast integer. Without a default
    // case, compilers that check enum switches can warn about an enumerator added here without a
    // text.
    return "";
}

}  // namespace tresk
