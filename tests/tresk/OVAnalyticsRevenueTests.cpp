// Revenue tracking through the facade: store purchases become events on the facade's event road
// and reach the loopback collector.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/store/SKPaymentQueue.hpp"
#include "platform/store/SKPaymentTransaction.hpp"
#include "platform/store/StoreDriver.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "support/FacadeFixture.hpp"
#include "support/StoreEntries.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/DB/DataRepository.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Revenue/AppStoreManager.hpp"

using namespace tresk;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::store::ProductType;
using platform::store::StoreDriver;
using Type = AppStoreEventDebugRecordType;

namespace {

constexpr const char* kSigningKey = "revenue-secret:revenue-public";

class OVAnalyticsRevenueTest : public ovtest::FacadeFixture {
protected:
    std::string signingKey() const override { return kSigningKey; }

    void SetUp() override {
        FacadeFixture::SetUp();
        StoreDriver::setProducts({ovtest::storeEntry("coins", "0.99", ProductType::consumable()),
                                  ovtest::storeEntry("monthly", "2.99", ProductType::autoRenewable())});
        analytics = OVAnalytics::shared();
        analytics->configSetAppName("revenue-test");
        analytics->configSetSigningKey(kSigningKey);
        analytics->configSetAnalyticsURL(collector->url("/events"));
        analytics->start();
        settleAll();
    }
    void TearDown() override {
        OVAnalytics::disableRevenueTracking();
        settleAll();
        analytics.reset();
        FacadeFixture::TearDown();
    }

    /// Classic deliveries queued so far, the handling jobs they queue and the events those log.
    /// Modern deliveries and product answers come from the global queue: a test waits for what
    /// they bring (records, stored events), never for that queue.
    void settleAll() {
        drainMain();
        drain(NamedQueues::revenueTracking());
        settle();
    }
    std::size_t records(Type type) const {
        auto all = OVAnalyticsInternals::store(*analytics)->allDebugRecords();
        auto it = all.find(type);
        return it == all.end() ? 0 : it->second.size();
    }
    bool waitForTracked(std::size_t count) {
        return waitUntil([&] { return records(Type::tracked) >= count; });
    }
    /// Waits until `count` events of that name are stored, and returns those stored.
    std::vector<Dictionary> waitForStored(const std::string& name, std::size_t count) const {
        waitUntil([&] { return stored(name).size() >= count; });
        return stored(name);
    }
    /// The stored events of that name with their parameters.
    std::vector<Dictionary> stored(const std::string& name) const {
        std::vector<Dictionary> result;
        for (auto& event : OVAnalyticsInternals::dataRepository(*analytics)->fetchEventsWith(FetchParameters())) {
            if (event->eventName() != name) continue;
            auto parsed = platform::foundation::JSONSerialization::jsonObject(event->data());
            if (parsed.ok() && parsed.value().asDictionary()) result.push_back(*parsed.value().asDictionary());
        }
        return result;
    }
    std::vector<std::string> uploadedTypes() {
        std::vector<std::string> types;
        for (auto& record : collector->received()) {
            const Value* json = record.find("json");
            if (!json || !json->asArray()) continue;
            for (auto& group : *json->asArray())
                if (auto events = group.find("events"); events && events->asArray())
                    for (auto& event : *events->asArray()) types.push_back(event.find("event_type")->stringOr(""));
        }
        return types;
    }

    std::shared_ptr<OVAnalytics> analytics;
};

}  // namespace

TEST_F(OVAnalyticsRevenueTest, PurchasesRenewalsAndRefundsReachTheCollectorOnceEach) {
    analytics->configSetRevenueTracking({});
    EXPECT_TRUE(OVAnalytics::isRevenueTrackingEnabled());
    auto store = OVAnalyticsInternals::store(*analytics);
    EXPECT_FALSE(store->trackingMode().isRestricted());
    settleAll();

    // Fetched when first needed, once: the purchase's three reports (the classic start and
    // success, the modern success) all wait for the one request, held until they do.
    StoreDriver::holdProductRequests();
    StoreDriver::purchase("coins");
    // (The modern request reaches the store from a task of its own.)
    ASSERT_TRUE(waitUntil([&] { return store->postponedTransactionCount() == 3 && StoreDriver::productRequestCount() >= 1; }));
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);
    StoreDriver::releaseProductRequests();
    ASSERT_TRUE(waitForTracked(3));
    EXPECT_EQ(records(Type::emitted), 3u);
    EXPECT_EQ(records(Type::handled), 3u);
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);

    auto successes = waitForStored("ov_revenue_payment_success", 2);
    ASSERT_EQ(successes.size(), 2u);
    std::vector<std::string> providers;
    for (auto& parameters : successes) {
        const std::string provider = parameters.at("product_provider").stringOr("");
        providers.push_back(provider);
        // The modern store reports its environment from system 16 on (the device has 17).
        auto environment = parameters.find("transaction_environment");
        if (provider == "sk2") {
            EXPECT_TRUE(environment != parameters.end() && environment->second == Value("prod"));
        } else {
            EXPECT_TRUE(environment == parameters.end());
        }
        EXPECT_EQ(parameters.at("product_id"), Value("coins"));
        EXPECT_EQ(parameters.at("product_price"), Value("0.99"));
        EXPECT_EQ(parameters.at("product_title"), Value("Title of coins"));
        EXPECT_EQ(parameters.at("product_type"), Value("cp"));
    }
    std::sort(providers.begin(), providers.end());
    EXPECT_EQ(providers, (std::vector<std::string>{"sk1", "sk2"}));

    // A replayed report is seen but not sent again.
    platform::store::SKPaymentTransaction::Fields f;
    f.payment.productIdentifier = "coins";
    f.transactionState = platform::store::SKPaymentTransactionStatePurchased;
    f.transactionIdentifier = "replayed";
    auto replayed = platform::store::SKPaymentTransaction::make(std::move(f));
    StoreDriver::deliverClassicTransactions({replayed});
    ASSERT_TRUE(waitForTracked(4));
    StoreDriver::deliverClassicTransactions({replayed});
    settleAll();
    EXPECT_EQ(records(Type::emitted), 5u);
    EXPECT_EQ(records(Type::handled), 4u);
    EXPECT_EQ(waitForStored("ov_revenue_payment_success", 3).size(), 3u);

    auto subscription = StoreDriver::purchase("monthly");
    ASSERT_TRUE(waitForTracked(7));
    // A status reaches only a listener already subscribed; the library subscribes on its own.
    ASSERT_TRUE(waitUntil([] { return StoreDriver::statusListenerCount() == 1; }));
    clock().advance(60);  // a renewal is bought later than its original
    ASSERT_TRUE(StoreDriver::renew(subscription));
    ASSERT_TRUE(StoreDriver::refund(subscription));
    // The classic renewal, the renewal status and the refund; the renewal's own modern update
    // is unfinished, which is not sent.
    ASSERT_TRUE(waitForTracked(10));
    EXPECT_EQ(waitForStored("ov_revenue_subscription_renewal", 1).size(), 1u);
    EXPECT_EQ(waitForStored("ov_revenue_payment_refund", 1).size(), 1u);
    EXPECT_EQ(waitForStored("ov_revenue_payment_success", 6).size(), 6u);

    platform::uikit::ApplicationDriver::resignActive();  // asks for an upload at once
    ASSERT_TRUE(collector->waitForRequests(1));
    ASSERT_TRUE(waitUntil([&] {
        auto types = uploadedTypes();
        return std::count(types.begin(), types.end(), "ov_revenue_payment_refund") == 1;
    }));
    auto types = uploadedTypes();
    EXPECT_EQ(std::count(types.begin(), types.end(), "ov_revenue_payment_success"), 6);  // with the classic report of the renewal
    EXPECT_EQ(std::count(types.begin(), types.end(), "ov_revenue_payment_start"), 2);
}

TEST_F(OVAnalyticsRevenueTest, RestrictedModeFetchesItsProductsAhead) {
    analytics->configSetRevenueTracking({"coins", "monthly"});
    auto store = OVAnalyticsInternals::store(*analytics);
    EXPECT_TRUE(store->trackingMode().isRestricted());
    ASSERT_TRUE(waitUntil([&] { return store->cachedProduct("coins") && store->cachedProduct("monthly"); }));
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);
    StoreDriver::purchase("monthly");
    ASSERT_TRUE(waitForTracked(3));
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);
}

TEST_F(OVAnalyticsRevenueTest, SwitchesFollowTheManagerAndDisablingLeavesNoObserver) {
    EXPECT_FALSE(OVAnalytics::isRevenueTrackingEnabled());
    OVAnalytics::configSetRevenueDebugEnabled(true);  // no manager yet: only the flag
    EXPECT_FALSE(OVAnalytics::isRevenueTrackingEnabled());

    OVAnalytics::enableRevenueTracking();  // builds an adaptive manager from the empty kept list
    ASSERT_TRUE(OVAnalytics::isRevenueTrackingEnabled());
    auto first = OVAnalyticsInternals::store(*analytics);
    OVAnalytics::enableRevenueTracking();  // enables the same manager again
    EXPECT_EQ(OVAnalyticsInternals::store(*analytics), first);
    settleAll();
    EXPECT_EQ(platform::store::SKPaymentQueue::defaultQueue().observerCount(), 1u);

    StoreDriver::purchase("coins");
    ASSERT_TRUE(waitForTracked(3));
    OVAnalytics::configSetRevenueDebugEnabled(false);
    settleAll();
    EXPECT_TRUE(OVAnalyticsInternals::store(*analytics)->allDebugRecords().empty());
    OVAnalytics::configSetRevenueDebugEnabled(true);
    settleAll();
    StoreDriver::purchase("monthly");
    ASSERT_TRUE(waitForTracked(3));  // recording again, from empty

    std::weak_ptr<AppStoreManager> weak = first;
    first.reset();
    OVAnalytics::disableRevenueTracking();
    EXPECT_FALSE(OVAnalytics::isRevenueTrackingEnabled());
    settleAll();
    EXPECT_TRUE(waitUntil([&] { return weak.expired(); }));  // a delivery still in flight may hold it a moment
    EXPECT_EQ(platform::store::SKPaymentQueue::defaultQueue().observerCount(), 0u);
    EXPECT_TRUE(waitUntil([] { return StoreDriver::transactionListenerCount() == 0 && StoreDriver::statusListenerCount() == 0; }));
}

TEST_F(OVAnalyticsRevenueTest, AManagerLetGoOfIsNeverStartedAgain) {
    auto& paymentQueue = platform::store::SKPaymentQueue::defaultQueue();
    // The host configures twice while the revenue queue is busy: only the second manager starts.
    platform::dispatch::DispatchSemaphore gate;
    NamedQueues::revenueTracking()->async([&gate] { gate.wait(); });
    analytics->configSetRevenueTracking({});
    auto replaced = OVAnalyticsInternals::store(*analytics);
    analytics->configSetRevenueTracking({});
    auto current = OVAnalyticsInternals::store(*analytics);
    gate.signal();
    settleAll();
    EXPECT_NE(replaced, current);
    EXPECT_EQ(paymentQueue.observerCount(), 1u);
    ASSERT_TRUE(waitUntil([] { return StoreDriver::transactionListenerCount() == 1 && StoreDriver::statusListenerCount() == 1; }));
    EXPECT_TRUE(replaced->allDebugRecords().empty());  // its enabling, debug logging included, never ran

    StoreDriver::purchase("coins");
    ASSERT_TRUE(waitForTracked(3));
    EXPECT_EQ(waitForStored("ov_revenue_payment_success", 2).size(), 2u);

    // Enabled again, then disabled, while the queue is busy: the manager stops for good, even
    // though something still holds it.
    NamedQueues::revenueTracking()->async([&gate] { gate.wait(); });
    OVAnalytics::enableRevenueTracking();
    OVAnalytics::disableRevenueTracking();
    gate.signal();
    settleAll();
    EXPECT_EQ(paymentQueue.observerCount(), 0u);
    EXPECT_TRUE(waitUntil([] { return StoreDriver::transactionListenerCount() == 0 && StoreDriver::statusListenerCount() == 0; }));
    StoreDriver::purchase("coins");
    settleAll();
    EXPECT_EQ(current->allDebugRecords().at(Type::tracked).size(), 3u);
    EXPECT_EQ(stored("ov_revenue_payment_success").size(), 2u);
}
