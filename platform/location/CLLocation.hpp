#pragma once
// A position fix: coordinates in degrees and when the fix was taken.
#include "platform/foundation/Date.hpp"

namespace platform::location {

struct CLLocationCoordinate2D {
    double latitude = 0;
    double longitude = 0;
    bool operator==(const CLLocationCoordinate2D&) const = default;
};

struct CLLocation {
    CLLocationCoordinate2D coordinate;
    foundation::Date timestamp;

    static CLLocation make(double latitude, double longitude) {
        return CLLocation{{latitude, longitude}, foundation::Date::now()};
    }
};

}  // namespace platform::location
