/*
 * Adapts a CLLocationManager to the GPSLocationObtaining interface, so that callers depend on the
 * interface alone. Delegate, accuracy and start or stop calls go to the one manager held here,
 * while the service and authorization queries go to the class itself.
 */
#pragma once
// The platform's location manager behind GPSLocationObtaining.
#include <memory>

#include "platform/location/CLLocationManager.hpp"
#include "tresk/Main/Protocols/GPSLocationObtaining.hpp"

namespace tresk {

class PlatformLocationManager final : public GPSLocationObtaining {
public:
    // A passed manager must not be null, since the forwarding methods dereference it unchecked.
    explicit PlatformLocationManager(std::shared_ptr<platform::location::CLLocationManager> manager = platform::location::CLLocationManager::make())
        : manager_(std::move(manager)) {}

    // Asked of the class, not of manager_, so the answer does not depend on which manager was
    // injected.
    bool locationServicesEnabled() const override { return platform::location::CLLocationManager::locationServicesEnabled(); }
    platform::location::CLAuthorizationStatus authorizationStatus() const override {
        return platform::location::CLLocationManager::authorizationStatus();
    }
    std::shared_ptr<platform::location::CLLocationManagerDelegate> delegate() const override { return manager_->delegate(); }
    // The delegate arrives as a weak pointer, so the caller has to keep it alive elsewhere.
    void setDelegate(std::weak_ptr<platform::location::CLLocationManagerDelegate> delegate) override {
        manager_->setDelegate(std::move(delegate));
    }
    double desiredAccuracy() const override { return manager_->desiredAccuracy(); }
    void setDesiredAccuracy(double metres) override { manager_->setDesiredAccuracy(metres); }
    void startUpdatingLocation() override { manager_->startUpdatingLocation(); }
    void stopUpdatingLocation() override { manager_->stopUpdatingLocation(); }

    const std::shared_ptr<platform::location::CLLocationManager>& manager() const { return manager_; }

private:
    std::shared_ptr<platform::location::CLLocationManager> manager_;
};

}  // namespace tresk
