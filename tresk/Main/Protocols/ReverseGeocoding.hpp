#pragma once
// Reverse geocoding as the location resolver uses it.
#include "platform/location/CLGeocoder.hpp"

namespace tresk {

class ReverseGeocoding {
public:
    virtual ~ReverseGeocoding() = default;
    virtual void reverseGeocodeLocation(const platform::location::CLLocation& location,
                                        platform::location::CLGeocoder::CompletionHandler completionHandler) = 0;
};

}  // namespace tresk
