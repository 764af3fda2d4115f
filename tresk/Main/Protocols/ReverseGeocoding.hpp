#pragma once
// Reverse geocoding as the location resolver uses it.
#include "platform/location/CLGeocoder.hpp"

namespace tresk {

class ReverseGeocoding {
public:
    virtual ~ReverseGeocoding() = default;
    /// Thread: the main thread. Callback: later, on the main thread, never inline. Overlap: no (main thread).
    virtual void reverseGeocodeLocation(const platform::location::CLLocation& location,
                                        platform::location::CLGeocoder::CompletionHandler completionHandler) = 0;
};

}  // namespace tresk
