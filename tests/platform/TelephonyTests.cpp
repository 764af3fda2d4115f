/*
 * Checks that telephony reads answer from the modem installed at that moment: nothing without one,
 * the installed values afterwards, and nothing again after a platform reset. One info object lives
 * through all three phases, so a value cached inside it would fail the test.
 */
#include <gtest/gtest.h>

#include "platform/telephony/CTRadioAccessTechnology.hpp"
#include "platform/telephony/CTTelephonyNetworkInfo.hpp"
#include "platform/telephony/TelephonyDriver.hpp"
#include "platform/testing/PlatformReset.hpp"

using namespace platform::telephony;

TEST(TelephonyTest, NoModemUntilTheDriverInstallsOneAndNoneAfterAReset) {
    platform::testing::resetPlatform();
    CTTelephonyNetworkInfo info;
    EXPECT_FALSE(info.serviceCurrentRadioAccessTechnology());
    EXPECT_FALSE(info.serviceSubscriberCellularProviders());
    EXPECT_FALSE(info.dataServiceIdentifier());

    // The same service key links the three parts: its radio technology, its carrier and its role
    // as the data service.
    TelephonyDriver::setModem({{{{"0000000100000001", CTRadioAccessTechnologyLTE}}},
                               {{{"0000000100000001", CTCarrier{"262", "01"}}}},
                               "0000000100000001"});
    // An info object made before the change sees it: every read asks the modem.
    EXPECT_EQ(info.serviceCurrentRadioAccessTechnology()->at("0000000100000001"), "CTRadioAccessTechnologyLTE");
    EXPECT_EQ(info.serviceSubscriberCellularProviders()->at("0000000100000001"), (CTCarrier{"262", "01"}));
    EXPECT_EQ(info.dataServiceIdentifier(), "0000000100000001");

    platform::testing::resetPlatform();
    EXPECT_FALSE(info.serviceCurrentRadioAccessTechnology());
    EXPECT_FALSE(info.dataServiceIdentifier());
}
