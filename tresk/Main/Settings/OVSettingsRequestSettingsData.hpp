#pragma once
// The success of a settings request: a full settings dictionary (non-empty, nulls removed), or
// the server's word that nothing changed (304); either way with the answer's headers.
#include <optional>

#include "platform/foundation/Value.hpp"
#include "tresk/Main/Settings/OVSettingsRequestResponseHeaderParameters.hpp"

namespace tresk {

struct OVSettingsRequestSettingsData {
    enum class Kind { settings, noChanges };

    static OVSettingsRequestSettingsData settings(platform::foundation::Dictionary dictionary,
                                                  OVSettingsRequestResponseHeaderParameters headers) {
        return {Kind::settings, std::move(dictionary), std::move(headers)};
    }
    static OVSettingsRequestSettingsData noChanges(OVSettingsRequestResponseHeaderParameters headers) {
        return {Kind::noChanges, {}, std::move(headers)};
    }

    Kind kind = Kind::noChanges;
    platform::foundation::Dictionary dictionary;  ///< empty for noChanges
    OVSettingsRequestResponseHeaderParameters headers;
};

}  // namespace tresk
