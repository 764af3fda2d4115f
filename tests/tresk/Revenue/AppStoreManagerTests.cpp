#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/store/SKError.hpp"
#include "platform/store/SKPaymentQueue.hpp"
#include "platform/store/SKPaymentTransaction.hpp"
#include "platform/store/SKPaymentTransactionObserver.hpp"
#include "platform/store/StoreDriver.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"
#include "support/Inbox.hpp"
#include "support/PlatformFixture.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "support/StoreEntries.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"
#include "tresk/Revenue/AppStoreManager.hpp"
#include "tresk/Revenue/StoreEventsAnalyticsLogger.hpp"

using namespace tresk;
using ovtest::Inbox;
using ovtest::storeEntry;
using platform::dispatch::DispatchQueue;
using platform::foundation::Dictionary;
using platform::store::ProductType;
using platform::store::SKPaymentQueue;
using platform::store::StoreDriver;
using platform::uikit::ApplicationURLOpening;
namespace rf = platform::network::reachability;

namespace {

struct Tracked {
    std::string name;
    std::string provider;
    std::string productId;
    std::optional<std::string> environment;
};

using Type = AppStoreEventDebugRecordType;

platform::store::SKPaymentTransactionRef classicPurchase(const std::string& productId, const std::string& transactionId) {
    platform::store::SKPaymentTransaction::Fields f;
    f.payment.productIdentifier = productId;
    f.transactionState = platform::store::SKPaymentTransactionStatePurchased;
    f.transactionIdentifier = transactionId;
    f.transactionDate = platform::foundation::Date{1'700'000'000.0};
    return platform::store::SKPaymentTransaction::make(std::move(f));
}

platform::store::SKPaymentTransactionRef classicPurchasing(const std::string& productId) {
    platform::store::SKPaymentTransaction::Fields f;
    f.payment.productIdentifier = productId;
    f.transactionState = platform::store::SKPaymentTransactionStatePurchasing;
    return platform::store::SKPaymentTransaction::make(std::move(f));
}

class AppStoreManagerTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        messages = ovtest::RecordingMessageLogger::install();
        StoreDriver::setProducts({storeEntry("coins", "0.99", ProductType::consumable()), storeEntry("pro", "9.99"),
                                  storeEntry("monthly", "2.99", ProductType::autoRenewable())});
        reachability->setFlags(rf::kReachable);
        platform::network::ReachabilitySource::install(reachability);
        onMain([&] { monitor = NetworkStatusMonitor::shared(); });
        drainMain();
        // Classic only unless a test moves the system up.
        ApplicationURLOpening::setSystemVersion({14, 0, 0});
    }
    void TearDown() override {
        manager.reset();
        settle();
        PlatformFixture::TearDown();
    }

    std::shared_ptr<AppStoreManager> makeManager(AppStoreManager::TrackingMode mode = AppStoreManager::TrackingMode::adaptive(),
                                                 bool preventDuplication = true) {
        auto logger = std::make_shared<StoreEventsAnalyticsLogger>([this](const std::string& name, const Dictionary& data) {
            auto environment = data.find("transaction_environment");
            tracked.put(Tracked{name, data.at("product_provider").stringOr(""), data.at("product_id").stringOr(""),
                                environment == data.end() ? std::nullopt : std::optional<std::string>(environment->second.stringOr(""))});
        });
        logger->setIgnoreList({TransactionState::unfinished(), TransactionState::unknown()});
        manager = AppStoreManager::make(std::move(mode), true, preventDuplication, std::make_shared<Dispatcher>(queue), monitor,
                                        logger);
        return manager;
    }

    /// Lets the classic deliveries queued so far, and the handling jobs they queue, run to their
    /// end. Modern deliveries and product answers come from the global queue: a test waits for
    /// what they bring (records, tracked events, warnings), then settles.
    void settle() {
        drainMain();
        drain(queue);
    }

    std::size_t count(Type type) const {
        auto records = manager->allDebugRecords();
        auto it = records.find(type);
        return it == records.end() ? 0 : it->second.size();
    }
    std::vector<std::string> names() {
        std::vector<std::string> out;
        for (const auto& t : tracked.items()) out.push_back(t.name + "/" + t.provider + "/" + t.productId);
        return out;
    }
    std::size_t warnings() {
        auto lines = messages->lines();
        return std::count(lines.begin(), lines.end(), ovtest::LoggedLine{"handleProductsFetching: failure", MessageLoggingLevel::warning});
    }

    std::shared_ptr<platform::network::FakeReachabilitySource> reachability = std::make_shared<platform::network::FakeReachabilitySource>();
    std::shared_ptr<NetworkStatusMonitor> monitor;
    std::shared_ptr<ovtest::RecordingMessageLogger> messages;
    platform::dispatch::QueueRef queue = DispatchQueue::make("revenue.test");
    std::shared_ptr<AppStoreManager> manager;
    Inbox<Tracked> tracked;
};

}  // namespace

TEST_F(AppStoreManagerTest, AnUnknownProductIsFetchedOnceAndItsTransactionsHandledInArrivalOrder) {
    makeManager()->enableTracking(true);
    settle();
    StoreDriver::purchase("coins");  // purchasing, then purchased, back to back
    tracked.waitFor(2);
    settle();

    EXPECT_EQ(names(), (std::vector<std::string>{"ov_revenue_payment_start/sk1/coins", "ov_revenue_payment_success/sk1/coins"}));
    // The second either joined the request in flight or came after it had been answered.
    const std::size_t requests = StoreDriver::productRequestCount();
    EXPECT_GE(requests, 1u);
    EXPECT_LE(requests, 2u);
    EXPECT_EQ(count(Type::emitted), 2u);
    EXPECT_EQ(count(Type::handled), 2u);
    EXPECT_EQ(count(Type::tracked), 2u);

    // Known now: handled without asking the store again. Its classic "purchasing" report carries
    // neither an identifier nor a date, so it repeats the first one's and only the success is sent.
    StoreDriver::purchase("coins");
    tracked.waitFor(3);
    settle();
    EXPECT_EQ(StoreDriver::productRequestCount(), requests);
}

TEST_F(AppStoreManagerTest, AReportQueuedWhileItsProductIsAnsweredWaitsBehindTheEarlierOne) {
    makeManager()->enableTracking(true);
    settle();
    StoreDriver::holdProductRequests();
    StoreDriver::deliverClassicTransactions({classicPurchasing("coins")});
    ASSERT_TRUE(waitUntil([] { return StoreDriver::productRequestCount() == 1; }));  // postponed, its product asked for

    // The answer's job and then the purchase's report queue up behind a closed gate.
    platform::dispatch::DispatchSemaphore gate;
    queue->async([&gate] { gate.wait(); });
    StoreDriver::releaseProductRequests();
    drainMain();  // the classic answer reaches the fetcher on the main queue
    StoreDriver::deliverClassicTransactions({classicPurchase("coins", "1")});
    drainMain();
    gate.signal();

    ASSERT_EQ(tracked.waitFor(2).size(), 2u);
    EXPECT_EQ(names(), (std::vector<std::string>{"ov_revenue_payment_start/sk1/coins", "ov_revenue_payment_success/sk1/coins"}));
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);
}

TEST_F(AppStoreManagerTest, AReplayedReportIsSentOnceWithDuplicatePrevention) {
    makeManager(AppStoreManager::TrackingMode::adaptive(), true)->enableTracking(true);
    settle();
    StoreDriver::deliverClassicTransactions({classicPurchase("pro", "42")});
    tracked.waitFor(1);
    settle();
    StoreDriver::deliverClassicTransactions({classicPurchase("pro", "42")});
    settle();
    EXPECT_EQ(tracked.items().size(), 1u);
    EXPECT_EQ(count(Type::emitted), 2u);
    EXPECT_EQ(count(Type::handled), 1u);
}

TEST_F(AppStoreManagerTest, AReplayedReportIsSentAgainWithoutDuplicatePrevention) {
    makeManager(AppStoreManager::TrackingMode::adaptive(), false)->enableTracking(true);
    settle();
    StoreDriver::deliverClassicTransactions({classicPurchase("pro", "42")});
    tracked.waitFor(1);
    settle();
    StoreDriver::deliverClassicTransactions({classicPurchase("pro", "42")});
    tracked.waitFor(2);
    settle();
    EXPECT_EQ(tracked.items().size(), 2u);
    EXPECT_EQ(count(Type::handled), 2u);
}

TEST_F(AppStoreManagerTest, BothInterfacesReportPurchasesRenewalsAndRefunds) {
    ApplicationURLOpening::setSystemVersion({15, 0, 0});
    makeManager()->enableTracking(false);
    ASSERT_TRUE(waitUntil([] { return StoreDriver::transactionListenerCount() == 1 && StoreDriver::statusListenerCount() == 1; }));

    auto bought = StoreDriver::purchase("monthly");
    ASSERT_GE(tracked.waitFor(3).size(), 3u);  // classic start and success, modern success
    clock().advance(60);  // a renewal is bought later than its original
    ASSERT_TRUE(StoreDriver::renew(bought));
    ASSERT_TRUE(StoreDriver::refund(bought));
    // The classic renewal, the renewal status and the refund; the renewal's own update is
    // unfinished, which the logger ignores.
    ASSERT_EQ(tracked.waitFor(6).size(), 6u);
    settle();
    auto got = names();
    auto has = [&](const std::string& n) { return std::find(got.begin(), got.end(), n) != got.end(); };
    EXPECT_TRUE(has("ov_revenue_payment_success/sk1/monthly"));
    EXPECT_TRUE(has("ov_revenue_payment_success/sk2/monthly"));
    EXPECT_TRUE(has("ov_revenue_subscription_renewal/sk2/monthly"));
    EXPECT_TRUE(has("ov_revenue_payment_refund/sk2/monthly"));
    EXPECT_TRUE(manager->allDebugRecords().empty());  // enabled without debug logging
    // System 15 has the modern store but reports no transaction environment.
    for (const auto& t : tracked.items()) EXPECT_FALSE(t.environment) << t.name << "/" << t.provider;
}

TEST_F(AppStoreManagerTest, RestrictedModeFetchesItsProductsAheadAndOthersOnDemand) {
    makeManager(AppStoreManager::TrackingMode::restricted({"pro", "coins"}))->enableTracking(true);
    ASSERT_TRUE(waitUntil([&] { return manager->cachedProduct("pro") && manager->cachedProduct("coins"); }));
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);

    StoreDriver::purchase("pro");
    tracked.waitFor(2);
    settle();
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);

    // Fetched on demand: once, or once more when the second interface's transaction arrives
    // before the first answer.
    StoreDriver::purchase("monthly");
    tracked.waitFor(4);
    settle();
    EXPECT_GE(StoreDriver::productRequestCount(), 2u);
    EXPECT_LE(StoreDriver::productRequestCount(), 3u);
    EXPECT_EQ(tracked.items().size(), 4u);
}

TEST_F(AppStoreManagerTest, AFailedFetchWarnsKeepsTheTransactionAndRecoversWhenTheNetworkReturns) {
    makeManager()->enableTracking(true);
    settle();
    StoreDriver::setProductRequestError(platform::foundation::Error::make(platform::store::kSKErrorDomain, 0, "store down"));
    StoreDriver::purchase("pro");
    // One warning for each report's fetch: then every answer is in, and none still on its way
    // can be joined by the fetch the network's return makes.
    ASSERT_TRUE(waitUntil([&] { return warnings() >= 2; }));
    settle();
    EXPECT_TRUE(tracked.items().empty());
    EXPECT_EQ(count(Type::handled), 0u);

    StoreDriver::setProductRequestError(std::nullopt);
    reachability->setFlags(0);
    drainMain();
    reachability->setFlags(rf::kReachable);
    drainMain();
    tracked.waitFor(2);
    settle();
    EXPECT_EQ(names(), (std::vector<std::string>{"ov_revenue_payment_start/sk1/pro", "ov_revenue_payment_success/sk1/pro"}));
}

TEST_F(AppStoreManagerTest, AProductTheStoreLacksIsNotAskedForAgainAfterEveryOtherAnswer) {
    makeManager()->enableTracking(true);
    settle();
    auto ghost = classicPurchase("ghost", "7");
    StoreDriver::deliverClassicTransactions({ghost});
    ASSERT_TRUE(waitUntil([&] { return warnings() >= 1; }));
    settle();
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);

    // Each successful answer re-examines the waiting transaction but asks nothing new for it.
    StoreDriver::deliverClassicTransactions({classicPurchase("pro", "1")});
    tracked.waitFor(1);
    settle();
    StoreDriver::deliverClassicTransactions({classicPurchase("coins", "2")});
    tracked.waitFor(2);
    settle();
    EXPECT_EQ(StoreDriver::productRequestCount(), 3u);
    EXPECT_EQ(warnings(), 1u);

    // A new transaction for it, or the network's return, asks again; it is never dropped.
    StoreDriver::deliverClassicTransactions({ghost});
    ASSERT_TRUE(waitUntil([&] { return warnings() >= 2; }));  // that answer is in, before the products change
    settle();
    EXPECT_EQ(StoreDriver::productRequestCount(), 4u);
    StoreDriver::setProducts({storeEntry("ghost", "1.99"), storeEntry("pro", "9.99"), storeEntry("coins", "0.99")});
    reachability->setFlags(rf::kReachable | rf::kIsWWAN);
    drainMain();
    tracked.waitFor(3);
    settle();
    EXPECT_EQ(tracked.items().size(), 3u);  // the two reports of ghost are one transaction
    EXPECT_EQ(count(Type::emitted), 4u);
    EXPECT_EQ(count(Type::handled), 3u);
}

TEST_F(AppStoreManagerTest, DebugRecordsStartEmptyAndSwitchingOffDiscardsThem) {
    makeManager();
    EXPECT_TRUE(manager->allDebugRecords().empty());
    manager->enableTracking(true);
    settle();
    StoreDriver::purchase("pro");
    tracked.waitFor(2);
    settle();
    EXPECT_EQ(count(Type::tracked), 2u);

    manager->allowDebugLogging(true);  // kept
    settle();
    EXPECT_EQ(count(Type::tracked), 2u);
    manager->allowDebugLogging(false);
    settle();
    EXPECT_TRUE(manager->allDebugRecords().empty());
    StoreDriver::purchase("coins");
    tracked.waitFor(4);
    settle();
    manager->allowDebugLogging(true);
    settle();
    EXPECT_TRUE(manager->allDebugRecords().empty());  // a new recorder starts from nothing
}

TEST_F(AppStoreManagerTest, AnEndedManagerStartsNothingAndSendsNothing) {
    auto& paymentQueue = SKPaymentQueue::defaultQueue();
    // Ended while its enabling still waits on the queue: it never starts.
    platform::dispatch::DispatchSemaphore gate;
    queue->async([&gate] { gate.wait(); });
    makeManager()->enableTracking(true);
    manager->endTracking();
    gate.signal();
    settle();
    EXPECT_EQ(paymentQueue.observerCount(), 0u);

    // Ended while started, with a transaction waiting for its product: it stops, and the
    // answer sends nothing.
    makeManager()->enableTracking(true);
    settle();
    EXPECT_EQ(paymentQueue.observerCount(), 1u);
    StoreDriver::holdProductRequests();
    StoreDriver::deliverClassicTransactions({classicPurchase("coins", "1")});
    settle();
    EXPECT_EQ(manager->postponedTransactionCount(), 1u);
    manager->endTracking();
    StoreDriver::releaseProductRequests();
    settle();  // the answer, then its job
    ASSERT_TRUE(waitUntil([&] { return manager->cachedProduct("coins").has_value(); }));
    settle();
    EXPECT_EQ(paymentQueue.observerCount(), 0u);
    EXPECT_TRUE(tracked.items().empty());
    EXPECT_EQ(count(Type::handled), 0u);
}

TEST_F(AppStoreManagerTest, ReleasingTheManagerLeavesThePaymentQueueAndEndsBothListeners) {
    ApplicationURLOpening::setSystemVersion({15, 0, 0});
    makeManager()->enableTracking(true);
    ASSERT_TRUE(waitUntil([] { return StoreDriver::transactionListenerCount() == 1 && StoreDriver::statusListenerCount() == 1; }));
    EXPECT_EQ(SKPaymentQueue::defaultQueue().observerCount(), 1u);
    std::weak_ptr<AppStoreManager> weak = manager;
    manager.reset();
    settle();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(SKPaymentQueue::defaultQueue().observerCount(), 0u);
    EXPECT_TRUE(waitUntil([] { return StoreDriver::transactionListenerCount() == 0 && StoreDriver::statusListenerCount() == 0; }));
}

namespace {
// Lets go of the manager from inside a payment-queue delivery, ahead of the manager's observer.
class ReleasingObserver final : public platform::store::SKPaymentTransactionObserver {
public:
    explicit ReleasingObserver(std::shared_ptr<AppStoreManager>& slot) : slot_(slot) {}
    void paymentQueueUpdatedTransactions(SKPaymentQueue&, const std::vector<platform::store::SKPaymentTransactionRef>&) override {
        slot_.reset();
    }
    void paymentQueueDidRevokeEntitlements(SKPaymentQueue&, const std::vector<std::string>&) override {}

private:
    std::shared_ptr<AppStoreManager>& slot_;  // touched on the main thread only while registered
};
}  // namespace

TEST_F(AppStoreManagerTest, ReleasedInsideAPaymentQueueDeliveryWithoutDeadlock) {
    auto releaser = std::make_shared<ReleasingObserver>(manager);
    SKPaymentQueue::defaultQueue().addTransactionObserver(releaser);
    makeManager()->enableTracking(true);
    settle();
    std::weak_ptr<AppStoreManager> weak = manager;
    StoreDriver::purchase("pro");
    settle();
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(SKPaymentQueue::defaultQueue().observerCount(), 1u);  // only the releaser is left
    SKPaymentQueue::defaultQueue().removeTransactionObserver(releaser.get());
}
