#pragma once
// Decides the user's country code and keeps the last known coordinates. Strongest source
// first: this launch's reverse-geocoded GPS fix; a code handed in this launch (settings reply,
// country picker); whatever was stored before; the locale's region; the empty text. It never
// asks for location permission, it only uses one the host already has, and takes one fix per
// launch. Fixes and geocoding results arrive on the main thread; the readers may be anywhere.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/location/CLLocationManagerDelegate.hpp"
#include "platform/location/CLPlacemark.hpp"
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/Main/HelperClasses/Protected.hpp"
#include "tresk/Main/Protocols/GPSLocationObtaining.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProviding.hpp"
#include "tresk/Main/Protocols/ReverseGeocoding.hpp"

namespace tresk {

inline constexpr const char* kVQLocationChangedNotification = "kVQLocationChangedNotification";
inline constexpr const char* kVQCountryCodeChangedNotification = "kVQCountryCodeChangedNotification";

inline constexpr const char* kAnalyticsCountryCodeKey = "kAnalyticsCountryCode";
inline constexpr const char* kVQLocationKey = "kVQLocation";
inline constexpr const char* kLocationResolvedFromGpsKey = "locationResolvedFromGps";

class LocationResolver final : public platform::location::CLLocationManagerDelegate,
                               public OVSettingsLocationProviding,
                               public std::enable_shared_from_this<LocationResolver> {
public:
    /// What a GPS fix of this launch produced; memory only.
    struct GpsInfo {
        bool countryCode = false;
        bool location = false;
    };

    /// Makes the resolver and starts this launch's GPS attempt.
    static std::shared_ptr<LocationResolver> make(UserDefaultsRef defaults, std::shared_ptr<GPSLocationObtaining> locationManager,
                                                  std::shared_ptr<ReverseGeocoding> geocoder);

    std::string countryCode() override;
    bool locationResolvedFromGps() override;
    void setLocationResolvedFromGps(bool value);
    void didReceiveCountryCode(const std::string& countryCode) override;
    void didReceiveLatitude(const std::string& latitude, const std::string& longitude) override;

    void locationManagerDidUpdateLocations(platform::location::CLLocationManager& manager,
                                           const std::vector<platform::location::CLLocation>& locations) override;
    void locationManagerDidFailWithError(platform::location::CLLocationManager& manager,
                                         const platform::foundation::Error& error) override;

    GpsInfo gpsInfo() const { return gpsInfo_.get(); }

    struct Passkey {
    private:
        friend class LocationResolver;
        Passkey() = default;
    };
    LocationResolver(Passkey, UserDefaultsRef defaults, std::shared_ptr<GPSLocationObtaining> locationManager,
                     std::shared_ptr<ReverseGeocoding> geocoder);

private:
    void startUpdatingGPS();
    void geocodingFinished(const std::optional<std::vector<platform::location::CLPlacemark>>& placemarks,
                           const std::optional<platform::foundation::Error>& error);
    void storeLocation(double latitude, double longitude);
    /// Stops the updates and lets go of the manager's delegate: one fix per launch.
    void stopGPS();

    Protected<GpsInfo> gpsInfo_;
    /// Held while a value is stored together with its "from GPS" mark, or checked against it:
    /// a settings value checked just before this launch's GPS result can then never overwrite it.
    std::mutex storeLock_;
    std::shared_ptr<GPSLocationObtaining> locationManager_;
    std::shared_ptr<ReverseGeocoding> geocoder_;
    UserDefaultsRef defaults_;
};

}  // namespace tresk
