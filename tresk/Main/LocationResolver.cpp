/*
 * Moves location data from the GPS manager, the geocoder and outside callers into the stored
 * defaults, and announces each change by notification. make() starts the updates; the first
 * non-empty fix is stored, handed to the geocoder and ends the updates, and geocodingFinished()
 * later stores the country code. gpsInfo_ remembers in memory what this launch's fix has produced,
 * and storeLock_ ties those marks to the stored values. The stored "resolved from GPS" flag
 * outlives the launch, so the paths that end without a country code set it back to false.
 */
#include "tresk/Main/LocationResolver.hpp"

#include <charconv>
#include <cmath>

#include "platform/foundation/DecimalText.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/location/CLLocationManager.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

using platform::foundation::Dictionary;
using platform::foundation::finiteDecimal;
using platform::foundation::Value;
using platform::location::CLAuthorizationStatus;

namespace {

void post(const char* name) { platform::foundation::NotificationCenter::defaultCenter()->post(name); }

}  // namespace

std::shared_ptr<LocationResolver> LocationResolver::make(UserDefaultsRef defaults, std::shared_ptr<GPSLocationObtaining> locationManager,
                                                         std::shared_ptr<ReverseGeocoding> geocoder) {
    // Passkey can only be made inside the class, so make_shared can use the public constructor
    // while other code has to come through make().
    auto resolver = std::make_shared<LocationResolver>(Passkey{}, std::move(defaults), std::move(locationManager), std::move(geocoder));
    resolver->startUpdatingGPS();  // needs the shared owner: the manager holds its delegate weakly
    return resolver;
}

LocationResolver::LocationResolver(Passkey, UserDefaultsRef defaults, std::shared_ptr<GPSLocationObtaining> locationManager,
                                   std::shared_ptr<ReverseGeocoding> geocoder)
    : gpsInfo_(GpsInfo{}), locationManager_(std::move(locationManager)), geocoder_(std::move(geocoder)), defaults_(std::move(defaults)) {}

void LocationResolver::startUpdatingGPS() {
    locationManager_->setDelegate(weak_from_this());
    locationManager_->setDesiredAccuracy(platform::location::kCLLocationAccuracyKilometer);
    auto status = locationManager_->authorizationStatus();
    bool permitted = status == CLAuthorizationStatus::authorizedAlways || status == CLAuthorizationStatus::authorizedWhenInUse;
    if (permitted && locationManager_->locationServicesEnabled()) {
        locationManager_->startUpdatingLocation();
    } else {
        // No fix will come in this case, so a true left by an earlier launch must not survive.
        defaults_->setBool(false, kLocationResolvedFromGpsKey);
    }
}

std::string LocationResolver::countryCode() {
    if (auto stored = defaults_->stringForKey(kAnalyticsCountryCodeKey)) return *stored;
    return platform::foundation::Locale::current().regionCode().value_or("");
}

bool LocationResolver::locationResolvedFromGps() {
    auto status = locationManager_->authorizationStatus();
    bool permitted = status == CLAuthorizationStatus::authorizedAlways || status == CLAuthorizationStatus::authorizedWhenInUse;
    // The stored flag alone is not enough: permission may have been withdrawn or location services
    // switched off since it was written.
    return permitted && locationManager_->locationServicesEnabled() && defaults_->boolForKey(kLocationResolvedFromGpsKey);
}

void LocationResolver::setLocationResolvedFromGps(bool value) { defaults_->setBool(value, kLocationResolvedFromGpsKey); }

void LocationResolver::didReceiveCountryCode(const std::string& countryCode) {
    {
        std::lock_guard guard(storeLock_);
        // Leaving here also skips the notification, since nothing has changed.
        if (gpsInfo_.get().countryCode) return;  // this launch's GPS-derived code wins
        defaults_->setObject(Value(countryCode), kAnalyticsCountryCodeKey);
    }
    // Posted after the lock is released, so an observer that calls back into the resolver does not
    // meet a held mutex.
    post(kVQCountryCodeChangedNotification);
}

void LocationResolver::didReceiveLatitude(const std::string& latitude, const std::string& longitude) {
    auto lat = finiteDecimal(latitude);
    auto lon = finiteDecimal(longitude);
    // Both texts must give a number; a good latitude with an unreadable longitude stores nothing
    // and posts nothing.
    if (!lat || !lon) return;
    {
        std::lock_guard guard(storeLock_);
        if (gpsInfo_.get().location) return;
        storeLocation(*lat, *lon);
    }
    post(kVQLocationChangedNotification);
}

void LocationResolver::storeLocation(double latitude, double longitude) {
    defaults_->setObject(Value(Dictionary{{"latitude", Value(latitude)}, {"longitude", Value(longitude)}}), kVQLocationKey);
}

void LocationResolver::locationManagerDidUpdateLocations(platform::location::CLLocationManager&,
                                                         const std::vector<platform::location::CLLocation>& locations) {
    if (locations.empty()) return;
    // The platform lists fixes oldest first, so the last one is the most recent.
    const auto& newest = locations.back();
    {
        std::lock_guard guard(storeLock_);
        storeLocation(newest.coordinate.latitude, newest.coordinate.longitude);
        gpsInfo_.write([](GpsInfo& info) { info.location = true; });
    }
    post(kVQLocationChangedNotification);
    std::weak_ptr<LocationResolver> weak = weak_from_this();
    // The answer may come after the resolver is gone; the weak pointer then turns it into a no-op.
    geocoder_->reverseGeocodeLocation(newest, [weak](const auto& placemarks, const auto& error) {
        if (auto self = weak.lock()) self->geocodingFinished(placemarks, error);
    });
    // Geocoding works on the fix it was given, so the updates can end before it answers.
    stopGPS();
}

void LocationResolver::geocodingFinished(const std::optional<std::vector<platform::location::CLPlacemark>>& placemarks,
                                         const std::optional<platform::foundation::Error>& error) {
    if (error) {
        ovsLog(error->description, MessageLoggingLevel::warning);
        // The coordinates of the fix stay stored and so does the earlier country code; only the
        // flag is taken back.
        defaults_->setBool(false, kLocationResolvedFromGpsKey);
        return;
    }
    if (placemarks && !placemarks->empty() && placemarks->front().isoCountryCode) {
        {
            std::lock_guard guard(storeLock_);
            defaults_->setObject(Value(*placemarks->front().isoCountryCode), kAnalyticsCountryCodeKey);
            gpsInfo_.write([](GpsInfo& info) { info.countryCode = true; });
        }
        post(kVQCountryCodeChangedNotification);
        // True stands for a country code found from GPS. A fix with coordinates but no code ends
        // in the false below.
        defaults_->setBool(true, kLocationResolvedFromGpsKey);
        return;
    }
    defaults_->setBool(false, kLocationResolvedFromGpsKey);
}

void LocationResolver::locationManagerDidFailWithError(platform::location::CLLocationManager&, const platform::foundation::Error&) {
    stopGPS();
    defaults_->setBool(false, kLocationResolvedFromGpsKey);
}

void LocationResolver::stopGPS() {
    locationManager_->stopUpdatingLocation();
    locationManager_->setDelegate({});
}

}  // namespace tresk
