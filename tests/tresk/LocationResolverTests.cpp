/*
 * Checks which source decides the user's country and coordinates: a GPS fix that geocodes, the
 * settings reply, or, for the country, the device locale. The fixture connects a resolver to a
 * scripted location driver and to defaults replicated into an app group, and records the
 * notifications posted. A test sets the permission, creates the resolver, queues a geocoder reply,
 * delivers a fix and drains the main queue; stored values and notifications are meaningful after
 * that.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/Locale.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/location/LocationDriver.hpp"
#include "support/PlatformFixture.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/HelperClasses/UserDefaultsReplication.hpp"
#include "tresk/Main/LocationResolver.hpp"
#include "tresk/Main/PlatformGeocoder.hpp"
#include "tresk/Main/PlatformLocationManager.hpp"

using namespace tresk;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
using platform::foundation::Value;
using namespace platform::location;

namespace {

class LocationResolverTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        logger = ovtest::RecordingMessageLogger::install();
        library = PlatformUserDefaults::ovanalytics();
        group = PlatformUserDefaults::suiteNamed("group.com.orvanta.shared");
        // Values written through this object go to the library's defaults and to the group's, so
        // tests can look at both copies.
        defaults = std::make_shared<UserDefaultsReplication>(library);
        defaults->addDefaults(group);
        // The empty name and null object subscribe to every notification, so the block has to
        // filter by prefix. Searching backwards from position 0 can match at the very start and
        // nowhere else.
        token = NotificationCenter::defaultCenter()->addObserver("", nullptr, nullptr, [this](const Notification& n) {
            if (n.name.rfind("kVQ", 0) != 0) return;
            std::lock_guard lock(mutex);
            posted.push_back(n.name);
        });
    }

    /// Grants (or not) the permission, then makes the resolver as the facade does.
    void makeResolver(CLAuthorizationStatus status, bool servicesOn = true) {
        // Both driver settings come before the resolver, because it decides during creation
        // whether to start location updates.
        LocationDriver::setAuthorizationStatus(status);
        LocationDriver::setLocationServicesEnabled(servicesOn);
        manager = std::make_shared<PlatformLocationManager>();
        resolver = LocationResolver::make(defaults, manager, std::make_shared<PlatformGeocoder>());
    }
    /// Runs the fix's delegate call, then the geocoder's completion it queued.
    void settleMain() {
        drainMain();
        drainMain();
    }
    std::vector<std::string> notifications() {
        // Copies the list under the lock, so callers compare a fixed snapshot while the observer
        // may still append.
        std::lock_guard lock(mutex);
        return posted;
    }

    std::shared_ptr<ovtest::RecordingMessageLogger> logger;
    std::shared_ptr<PlatformUserDefaults> library;
    std::shared_ptr<PlatformUserDefaults> group;
    std::shared_ptr<UserDefaultsReplication> defaults;
    std::shared_ptr<PlatformLocationManager> manager;
    std::shared_ptr<LocationResolver> resolver;
    platform::foundation::ObserverRef token;
    std::mutex mutex;
    std::vector<std::string> posted;
};

Value coordinates(double latitude, double longitude) {
    return Value(Dictionary{{"latitude", Value(latitude)}, {"longitude", Value(longitude)}});
}

}  // namespace

TEST_F(LocationResolverTest, AGpsFixThatGeocodesWinsForTheLaunch) {
    makeResolver(CLAuthorizationStatus::authorizedWhenInUse);
    EXPECT_TRUE(manager->manager()->isUpdatingLocation());
    EXPECT_EQ(manager->desiredAccuracy(), kCLLocationAccuracyKilometer);
    EXPECT_EQ(manager->delegate(), resolver);

    // The reply is queued before the fix is delivered, so it is waiting when the geocoder asks for
    // it.
    LocationDriver::enqueueGeocodeReply({std::vector<CLPlacemark>{{"DE", "Germany"}}, std::nullopt});
    LocationDriver::deliverLocations({CLLocation::make(48.85, 2.35), CLLocation::make(40.4, -3.7), CLLocation::make(52.52, 13.405)});
    settleMain();

    EXPECT_EQ(library->objectForKey(kVQLocationKey), coordinates(52.52, 13.405));  // only the newest fix
    auto geocoded = LocationDriver::geocodedLocations();
    ASSERT_EQ(geocoded.size(), 1u);
    EXPECT_EQ(geocoded[0].coordinate, (CLLocationCoordinate2D{52.52, 13.405}));
    EXPECT_EQ(library->stringForKey(kAnalyticsCountryCodeKey), "DE");
    EXPECT_EQ(group->stringForKey(kAnalyticsCountryCodeKey), "DE");  // replicated to the app group
    // The order matters: coordinates are stored and announced when the fix arrives, the country
    // after geocoding has finished.
    EXPECT_EQ(notifications(), (std::vector<std::string>{kVQLocationChangedNotification, kVQCountryCodeChangedNotification}));
    EXPECT_TRUE(resolver->locationResolvedFromGps());
    EXPECT_TRUE(resolver->gpsInfo().countryCode && resolver->gpsInfo().location);
    EXPECT_FALSE(manager->manager()->isUpdatingLocation());  // one fix per launch
    EXPECT_EQ(manager->delegate(), nullptr);

    // The settings reply of the same launch changes nothing.
    resolver->didReceiveCountryCode("US");
    resolver->didReceiveLatitude("40.71", "-74.0");
    EXPECT_EQ(resolver->countryCode(), "DE");
    EXPECT_EQ(library->objectForKey(kVQLocationKey), coordinates(52.52, 13.405));
    EXPECT_EQ(notifications().size(), 2u);

    // Permission revoked before the next launch: the stored true no longer counts.
    LocationDriver::setAuthorizationStatus(CLAuthorizationStatus::denied);
    EXPECT_EQ(library->boolForKey(kLocationResolvedFromGpsKey), true);
    // The answer combines the stored flag with the current permission, so it turns false while the
    // flag itself stays true.
    EXPECT_FALSE(resolver->locationResolvedFromGps());
}

TEST_F(LocationResolverTest, WithoutPermissionTheSettingsReplyDecides) {
    struct Case {
        CLAuthorizationStatus status;
        bool servicesOn;
    } cases[] = {
        {CLAuthorizationStatus::notDetermined, true},
        {CLAuthorizationStatus::denied, true},
        {CLAuthorizationStatus::restricted, true},
        {CLAuthorizationStatus::authorizedAlways, false},
    };
    for (const auto& c : cases) {
        // Seeds the flag with true, so the false expected below proves that creating the resolver
        // resets it, and not just that it was never set. The last case has permission but location
        // services switched off, which counts as no permission.
        library->setBool(true, kLocationResolvedFromGpsKey);
        makeResolver(c.status, c.servicesOn);
        EXPECT_FALSE(manager->manager()->isUpdatingLocation());
        EXPECT_FALSE(library->boolForKey(kLocationResolvedFromGpsKey));
        EXPECT_FALSE(resolver->locationResolvedFromGps());
    }
    // Drops whatever the loop posted, so the list below holds the two announcements of the
    // repeated code and nothing else.
    posted.clear();
    resolver->didReceiveCountryCode("US");
    resolver->didReceiveCountryCode("US");  // stored and announced again, unchanged or not
    EXPECT_EQ(library->stringForKey(kAnalyticsCountryCodeKey), "US");
    EXPECT_EQ(resolver->countryCode(), "US");
    EXPECT_EQ(notifications(), (std::vector<std::string>{kVQCountryCodeChangedNotification, kVQCountryCodeChangedNotification}));
}

TEST_F(LocationResolverTest, GpsOutcomesThatGiveNoCountry) {
    struct Case {
        const char* what;
        std::optional<GeocodeReply> reply;  // none: the fix fails instead
        bool warns;
    } cases[] = {
        {"geocoding error", GeocodeReply{std::nullopt, Error::make(kCLErrorDomain, 2, "The network is down.")}, true},
        {"no placemark", GeocodeReply{std::vector<CLPlacemark>{}, std::nullopt}, false},
        {"no ISO code", GeocodeReply{std::vector<CLPlacemark>{{std::nullopt, "Atlantis"}}, std::nullopt}, false},
        {"GPS failure", std::nullopt, false},
    };
    for (const auto& c : cases) {
        logger->clear();
        // Each round ends by storing "FR", which would otherwise still be there when the next
        // round expects no code.
        library->removeObjectForKey(kAnalyticsCountryCodeKey);
        makeResolver(CLAuthorizationStatus::authorizedAlways);
        // Set after the resolver exists, so a false at the end comes from the GPS outcome and not
        // from the reset during creation.
        library->setBool(true, kLocationResolvedFromGpsKey);
        if (c.reply) {
            LocationDriver::enqueueGeocodeReply(*c.reply);
            LocationDriver::deliverLocations({CLLocation::make(1, 2)});
        } else {
            // A failed fix reaches the resolver through the error callback, so no geocoding takes
            // place and no reply is queued.
            LocationDriver::deliverError(Error::make(kCLErrorDomain, 0, "no fix"));
        }
        settleMain();
        EXPECT_FALSE(library->boolForKey(kLocationResolvedFromGpsKey)) << c.what;
        EXPECT_FALSE(library->objectForKey(kAnalyticsCountryCodeKey).has_value()) << c.what;
        EXPECT_FALSE(resolver->gpsInfo().countryCode) << c.what;
        // A failure uses up the launch's one GPS attempt just as a success does: updates stop and
        // the delegate is detached.
        EXPECT_FALSE(manager->manager()->isUpdatingLocation()) << c.what;
        EXPECT_EQ(manager->delegate(), nullptr) << c.what;
        auto lines = logger->lines();
        if (c.warns) {
            // A geocoder error is logged with its own message. An empty result or a placemark
            // without a code is no error and stays silent.
            EXPECT_EQ(lines, (std::vector<ovtest::LoggedLine>{{"The network is down.", MessageLoggingLevel::warning}})) << c.what;
        } else {
            EXPECT_TRUE(lines.empty()) << c.what;
        }
        // Without a GPS code this launch, the settings reply still counts.
        resolver->didReceiveCountryCode("FR");
        EXPECT_EQ(resolver->countryCode(), "FR") << c.what;
    }
}

TEST_F(LocationResolverTest, CountryFallsBackToTheLocaleWithoutStoringIt) {
    makeResolver(CLAuthorizationStatus::denied);
    platform::foundation::Locale::setCurrent("fr_FR");
    // The fallback is worked out on each read from the region part of the locale: "fr_FR" gives
    // "FR", while "fr" has no region and gives an empty string. Because nothing is stored, a
    // changed locale takes effect at once.
    EXPECT_EQ(resolver->countryCode(), "FR");
    EXPECT_FALSE(library->objectForKey(kAnalyticsCountryCodeKey).has_value());
    platform::foundation::Locale::setCurrent("fr");
    EXPECT_EQ(resolver->countryCode(), "");

    // Only the app group holds a code: reading through the replication removes it there too.
    group->setObject(Value("IT"), kAnalyticsCountryCodeKey);
    EXPECT_EQ(resolver->countryCode(), "");
    EXPECT_FALSE(group->objectForKey(kAnalyticsCountryCodeKey).has_value());
}

TEST_F(LocationResolverTest, CoordinatesFromTheSettingsReply) {
    makeResolver(CLAuthorizationStatus::denied);
    resolver->didReceiveLatitude("52.52", "13.40");
    EXPECT_EQ(library->objectForKey(kVQLocationKey), coordinates(52.52, 13.4));
    EXPECT_EQ(notifications(), std::vector<std::string>{kVQLocationChangedNotification});

    // Both texts must be finite numbers from first to last character, and one bad half rejects the
    // pair. "1e999" is well formed but too large for a double; spaces, a decimal comma and
    // trailing letters are refused too.
    const char* rejected[][2] = {
        {"abc", "13.40"}, {"52.52", "abc"}, {"", "1"},      {" 52.5", "1"},  {"52.5 ", "1"}, {"52,5", "1"},
        {"nan", "1"},     {"1", "inf"},     {"-inf", "1"},  {"1e999", "1"},  {"+-1", "1"},   {"52.52abc", "1"},
    };
    for (const auto& r : rejected) {
        resolver->didReceiveLatitude(r[0], r[1]);
        // The earlier pair must survive whole; storing just the valid half would mix two places.
        EXPECT_EQ(library->objectForKey(kVQLocationKey), coordinates(52.52, 13.4)) << r[0] << " " << r[1];
    }
    EXPECT_EQ(notifications().size(), 1u);

    // A leading plus and an exponent are accepted: "-2e1" is -20.
    resolver->didReceiveLatitude("+1.5", "-2e1");
    EXPECT_EQ(library->objectForKey(kVQLocationKey), coordinates(1.5, -20));
}
