#pragma once
// Acts as the device's location system towards the simulated location managers and geocoders.
// A fresh process has location services off and no permission decided.
#include <memory>
#include <optional>
#include <vector>

#include "platform/foundation/Error.hpp"
#include "platform/location/CLAuthorizationStatus.hpp"
#include "platform/location/CLLocation.hpp"
#include "platform/location/CLPlacemark.hpp"

namespace platform::location {

class CLLocationManager;

struct GeocodeReply {
    std::optional<std::vector<CLPlacemark>> placemarks;
    std::optional<foundation::Error> error;
};

class LocationDriver {
public:
    static void setLocationServicesEnabled(bool enabled);
    static void setAuthorizationStatus(CLAuthorizationStatus status);

    /// Hands the fixes to every manager that is updating, on the main queue.
    static void deliverLocations(const std::vector<CLLocation>& locations);
    /// Hands the failure to every manager that is updating, on the main queue.
    static void deliverError(const foundation::Error& error);

    /// Queues the reply for the next reverse-geocoding request.
    static void enqueueGeocodeReply(GeocodeReply reply);
    /// The locations that geocoders were asked about, in order.
    static std::vector<CLLocation> geocodedLocations();

private:
    friend class CLLocationManager;
    friend class CLGeocoder;
    static bool servicesEnabled();
    static CLAuthorizationStatus authorization();
    static void registerManager(const std::shared_ptr<CLLocationManager>& manager);
    /// The reply for one request (the failure of an unreachable service when none is queued).
    static GeocodeReply takeGeocodeReply(const CLLocation& location);
};

}  // namespace platform::location
