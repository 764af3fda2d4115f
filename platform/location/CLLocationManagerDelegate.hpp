#pragma once
// The receiver of a location manager's fixes and failures.
#include <vector>

#include "platform/foundation/Error.hpp"
#include "platform/location/CLLocation.hpp"

namespace platform::location {

class CLLocationManager;

/// Thread: the main thread. Callback: none. Overlap: no (main thread).
class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    /// New fixes, oldest first.
    virtual void locationManagerDidUpdateLocations(CLLocationManager& manager, const std::vector<CLLocation>& locations) = 0;
    virtual void locationManagerDidFailWithError(CLLocationManager& manager, const foundation::Error& error) = 0;
};

}  // namespace platform::location
