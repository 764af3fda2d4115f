#pragma once
// What reverse geocoding tells about a place.
#include <optional>
#include <string>

namespace platform::location {

struct CLPlacemark {
    std::optional<std::string> isoCountryCode;
    std::optional<std::string> country;
};

}  // namespace platform::location
