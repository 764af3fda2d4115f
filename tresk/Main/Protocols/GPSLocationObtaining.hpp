#pragma once
// The location manager as the location resolver uses it. The first two members stand for the
// platform's class-level queries of the manager's kind.
#include <memory>

#include "platform/location/CLAuthorizationStatus.hpp"
#include "platform/location/CLLocationManagerDelegate.hpp"

namespace tresk {

/// Thread: any (the resolver's maker, the main thread, readers). Callback: none. Overlap: yes (the manager locks).
class GPSLocationObtaining {
public:
    virtual ~GPSLocationObtaining() = default;
    virtual bool locationServicesEnabled() const = 0;
    virtual platform::location::CLAuthorizationStatus authorizationStatus() const = 0;
    virtual std::shared_ptr<platform::location::CLLocationManagerDelegate> delegate() const = 0;
    /// Held weakly; an empty pointer clears it.
    virtual void setDelegate(std::weak_ptr<platform::location::CLLocationManagerDelegate> delegate) = 0;
    virtual double desiredAccuracy() const = 0;
    virtual void setDesiredAccuracy(double metres) = 0;
    virtual void startUpdatingLocation() = 0;
    virtual void stopUpdatingLocation() = 0;
};

}  // namespace tresk
