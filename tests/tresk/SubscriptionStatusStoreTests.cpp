// The host's subscription status: one value for every store, and the raw values that name one.
#include <gtest/gtest.h>

#include "support/PlatformFixture.hpp"
#include "tresk/Main/HelperClasses/SubscriptionStatusStore.hpp"
#include "tresk/Main/OVAnalyticsAttributeType.hpp"

using namespace tresk;

class SubscriptionStatusStoreTest : public ovtest::PlatformFixture {};

// The status is set through the class, not through either object, and the second store still sees
// it. The unknown status has to be read before the set, and it relies on no earlier test's value
// being left in the process.
TEST_F(SubscriptionStatusStoreTest, EveryStoreReadsTheOneProcessWideStatus) {
    SubscriptionStatusStore first, second;
    EXPECT_EQ(first.subscriptionStatus(), OVAnalyticsSubscriptionStatus::unknown);
    SubscriptionStatusStore::setStatus(OVAnalyticsSubscriptionStatus::subscribed);
    EXPECT_EQ(second.subscriptionStatus(), OVAnalyticsSubscriptionStatus::subscribed);
}

// The rejected numbers, 3 for a status and 2 for an attribute type, are the first ones past each
// range. They give an empty result instead of being cast to an enum value that does not exist.
TEST_F(SubscriptionStatusStoreTest, RawValuesNameAStatusOrAnAttributeTypeOnlyInRange) {
    EXPECT_EQ(SubscriptionStatusStore::statusFromRawValue(1), OVAnalyticsSubscriptionStatus::notSubscribed);
    EXPECT_EQ(SubscriptionStatusStore::statusFromRawValue(2), OVAnalyticsSubscriptionStatus::subscribed);
    EXPECT_FALSE(SubscriptionStatusStore::statusFromRawValue(3));
    EXPECT_EQ(attributeTypeFromRawValue(1), OVAnalyticsAttributeType::increment);
    EXPECT_FALSE(attributeTypeFromRawValue(2));
    EXPECT_EQ(attributeTypeString(OVAnalyticsAttributeType::increment), "$inc");
    EXPECT_EQ(attributeTypeString(OVAnalyticsAttributeType::overwrite), "$overwrite");
}
