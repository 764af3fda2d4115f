/*
 * Feeds fixes, errors and geocoder replies in through LocationDriver and checks what comes out at
 * the managers' delegates and the geocoder's callbacks. The delegate writes every callback down as
 * a short text, so a single vector comparison covers kind, number and order. Results arrive
 * through the main queue, which is why the tests call drainMain() before they look at anything.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/location/CLGeocoder.hpp"
#include "platform/location/CLLocationManager.hpp"
#include "platform/location/LocationDriver.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "support/PlatformFixture.hpp"

using namespace platform::location;
using platform::dispatch::DispatchQueue;
using platform::foundation::Error;

namespace {

// allOnMain starts true and is only ever ANDed, so one call off the main thread keeps it false for
// good. It is also true when nothing was called, so it means something only together with a check
// of `calls`.
struct RecordingDelegate : CLLocationManagerDelegate {
    std::vector<std::string> calls;
    bool allOnMain = true;
    void locationManagerDidUpdateLocations(CLLocationManager&, const std::vector<CLLocation>& locations) override {
        allOnMain = allOnMain && DispatchQueue::isMainThread();
        // One entry stands for one delivery, not one fix: two locations delivered together give
        // the single text "fixes 2".
        calls.push_back("fixes " + std::to_string(locations.size()));
    }
    void locationManagerDidFailWithError(CLLocationManager&, const Error& error) override {
        allOnMain = allOnMain && DispatchQueue::isMainThread();
        calls.push_back("error " + std::to_string(error.code));
    }
};

class LocationTest : public ovtest::PlatformFixture {};

}  // namespace

// A plain TEST without the fixture, so nothing comes between the reset and the first checks. The
// second reset then has to undo what the driver set.
TEST(LocationResetTest, ServicesAreOffUntilTheDriverSaysOtherwise) {
    platform::testing::resetPlatform();
    EXPECT_FALSE(CLLocationManager::locationServicesEnabled());
    EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::notDetermined);
    LocationDriver::setLocationServicesEnabled(true);
    LocationDriver::setAuthorizationStatus(CLAuthorizationStatus::authorizedWhenInUse);
    EXPECT_TRUE(CLLocationManager::locationServicesEnabled());
    EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::authorizedWhenInUse);
    platform::testing::resetPlatform();
    EXPECT_FALSE(CLLocationManager::locationServicesEnabled());
    EXPECT_EQ(CLLocationManager::authorizationStatus(), CLAuthorizationStatus::notDetermined);
}

TEST_F(LocationTest, FixesAndErrorsReachOnlyUpdatingManagersOnTheMainThread) {
    auto updating = CLLocationManager::make();
    auto idle = CLLocationManager::make();
    auto d1 = std::make_shared<RecordingDelegate>();
    auto d2 = std::make_shared<RecordingDelegate>();
    updating->setDelegate(d1);
    idle->setDelegate(d2);
    // Both managers have a delegate and only this one is started, so silence at d2 comes from not
    // updating, not from a missing delegate.
    updating->startUpdatingLocation();

    LocationDriver::deliverLocations({CLLocation::make(1, 2), CLLocation::make(3, 4)});
    LocationDriver::deliverError(Error::make(kCLErrorDomain, 0, "unknown location"));
    drainMain();
    EXPECT_EQ(d1->calls, (std::vector<std::string>{"fixes 2", "error 0"}));
    EXPECT_TRUE(d1->allOnMain);
    EXPECT_TRUE(d2->calls.empty());

    updating->stopUpdatingLocation();
    LocationDriver::deliverLocations({CLLocation::make(1, 2)});
    drainMain();
    EXPECT_EQ(d1->calls.size(), 2u);
}

TEST_F(LocationTest, GeocoderAnswersFromTheScriptInOrderThenFails) {
    // Two replies are scripted for three requests. The first has a placemark, the second an empty
    // list without an error, and the third request finds the script used up and gets an error.
    LocationDriver::enqueueGeocodeReply({std::vector<CLPlacemark>{{"DE", "Germany"}}, std::nullopt});
    LocationDriver::enqueueGeocodeReply({std::vector<CLPlacemark>{}, std::nullopt});
    auto geocoder = CLGeocoder::make();
    std::vector<std::string> answers;
    auto record = [&](const std::optional<std::vector<CLPlacemark>>& placemarks, const std::optional<Error>& error) {
        EXPECT_TRUE(DispatchQueue::isMainThread());
        if (error) answers.push_back("error " + error->domain);
        else if (placemarks && !placemarks->empty()) answers.push_back(placemarks->front().isoCountryCode.value_or("-"));
        else answers.push_back("none");
    };
    geocoder->reverseGeocodeLocation(CLLocation::make(52.52, 13.40), record);
    geocoder->reverseGeocodeLocation(CLLocation::make(0, 0), record);
    geocoder->reverseGeocodeLocation(CLLocation::make(1, 1), record);
    drainMain();
    EXPECT_EQ(answers, (std::vector<std::string>{"DE", "none", std::string("error ") + kCLErrorDomain}));
    // Requests are noted whether or not a reply was scripted, hence 3 locations for 2 replies.
    auto asked = LocationDriver::geocodedLocations();
    ASSERT_EQ(asked.size(), 3u);
    EXPECT_EQ(asked[0].coordinate, (CLLocationCoordinate2D{52.52, 13.40}));
}
