#pragma once
// A source of position fixes. There is no GPS on Linux: the LocationDriver says whether
// location services are on, what the app may do, and which fixes and failures arrive. Fixes
// reach the delegate on the main thread while the manager is updating.
#include <memory>
#include <mutex>

#include "platform/location/CLAuthorizationStatus.hpp"
#include "platform/location/CLLocationManagerDelegate.hpp"

namespace platform::location {

inline constexpr double kCLLocationAccuracyBest = -1;
inline constexpr double kCLLocationAccuracyHundredMeters = 100;
inline constexpr double kCLLocationAccuracyKilometer = 1000;

/// The error domain of location failures.
inline constexpr const char* kCLErrorDomain = "kCLErrorDomain";

class CLLocationManager : public std::enable_shared_from_this<CLLocationManager> {
public:
    static std::shared_ptr<CLLocationManager> make();

    static bool locationServicesEnabled();
    static CLAuthorizationStatus authorizationStatus();

    /// Held weakly, as the platform does.
    std::shared_ptr<CLLocationManagerDelegate> delegate() const;
    void setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate);
    double desiredAccuracy() const;
    void setDesiredAccuracy(double metres);

    void startUpdatingLocation();
    void stopUpdatingLocation();
    bool isUpdatingLocation() const;

private:
    friend class LocationDriver;
    mutable std::mutex mutex_;
    std::weak_ptr<CLLocationManagerDelegate> delegate_;
    double desiredAccuracy_ = kCLLocationAccuracyBest;
    bool updating_ = false;
};

}  // namespace platform::location
