#pragma once
// The headers of a settings answer that the settings handler acts on: the location the server
// saw and the entity tag of the answer.
#include <optional>
#include <string>

namespace tresk {

struct OVSettingsRequestResponseHeaderParameters {
    std::optional<std::string> countryCode;  ///< "country-code", exact name
    std::optional<std::string> longitude;    ///< "longitude", exact name
    std::optional<std::string> latitude;     ///< "latitude", exact name
    std::optional<std::string> etag;         ///< "etag", any letter case

    bool operator==(const OVSettingsRequestResponseHeaderParameters&) const = default;
};

}  // namespace tresk
