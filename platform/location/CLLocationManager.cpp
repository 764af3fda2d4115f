/*
 * Keeps one manager's delegate, accuracy and updating flag under its own mutex, and asks
 * LocationDriver for the process-wide service and permission state. Starting and stopping only set
 * a flag, which LocationDriver reads before it posts a delivery and again before it makes one.
 */
#include "platform/location/CLLocationManager.hpp"

#include "platform/location/LocationDriver.hpp"

namespace platform::location {

std::shared_ptr<CLLocationManager> CLLocationManager::make() {
    auto manager = std::make_shared<CLLocationManager>();
    // The driver reaches registered managers only, so one constructed without make() would get no
    // fixes or errors.
    LocationDriver::registerManager(manager);
    return manager;
}

bool CLLocationManager::locationServicesEnabled() { return LocationDriver::servicesEnabled(); }

CLAuthorizationStatus CLLocationManager::authorizationStatus() { return LocationDriver::authorization(); }

std::shared_ptr<CLLocationManagerDelegate> CLLocationManager::delegate() const {
    std::lock_guard lock(mutex_);
    // The strong reference keeps the delegate alive while the caller uses it; it is null once the
    // delegate is gone.
    return delegate_.lock();
}

void CLLocationManager::setDelegate(std::weak_ptr<CLLocationManagerDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

double CLLocationManager::desiredAccuracy() const {
    std::lock_guard lock(mutex_);
    return desiredAccuracy_;
}

void CLLocationManager::setDesiredAccuracy(double metres) {
    std::lock_guard lock(mutex_);
    desiredAccuracy_ = metres;
}

void CLLocationManager::startUpdatingLocation() {
    std::lock_guard lock(mutex_);
    updating_ = true;
}

void CLLocationManager::stopUpdatingLocation() {
    std::lock_guard lock(mutex_);
    updating_ = false;
}

bool CLLocationManager::isUpdatingLocation() const {
    std::lock_guard lock(mutex_);
    return updating_;
}

}  // namespace platform::location
