#pragma once
// The receiver of a location manager's fixes and failures; called on the main thread.
#include <vector>

#include "platform/foundation/Error.hpp"
#include "platform/location/CLLocation.hpp"

namespace platform::location {

class CLLocationManager;

class CLLocationManagerDelegate {
public:
    virtual ~CLLocationManagerDelegate() = default;
    /// New fixes, oldest first.
    virtual void locationManagerDidUpdateLocations(CLLocationManager& manager, const std::vector<CLLocation>& locations) = 0;
    virtual void locationManagerDidFailWithError(CLLocationManager& manager, const foundation::Error& error) = 0;
};

}  // namespace platform::location
