#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/store/SKError.hpp"
#include "platform/store/SKPaymentQueue.hpp"
#include "platform/store/StoreDriver.hpp"
#include "support/Inbox.hpp"
#include "support/PlatformFixture.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "tresk/Revenue/StoreKit/StoreTransactionsObserver.hpp"
#include "tresk/Revenue/StoreKit2/Store2TransactionsObserver.hpp"
#include "tresk/Revenue/StoreTransactionsCombinedObserver.hpp"

using namespace tresk;
using ovtest::Inbox;
using platform::dispatch::DispatchQueue;
using platform::store::SKPaymentQueue;
using platform::store::SKPaymentTransaction;
using platform::store::StoreDriver;

namespace {

// A transaction as the callback received it; onMain is taken at that moment because it cannot be
// determined later.
struct Handed {
    StorePaymentTransactionRef transaction;
    bool onMain;
};

// Takes the state as a raw number so that tests can also build states no constant names. An error
// is attached to the failed state alone.
platform::store::SKPaymentTransactionRef classic(const std::string& product, long state) {
    SKPaymentTransaction::Fields f;
    f.payment.productIdentifier = product;
    f.transactionState = state;
    if (state == platform::store::SKPaymentTransactionStateFailed) f.error = platform::store::skError(platform::store::SKErrorPaymentCancelled);
    return SKPaymentTransaction::make(std::move(f));
}

class StoreTransactionsObserverTest : public ovtest::PlatformFixture {
protected:
    std::shared_ptr<StoreTransactionsObserver> makeObserver() {
        // The callback writes to this fixture's inbox, so the observer must not deliver after the
        // fixture is gone.
        return StoreTransactionsObserver::make(false, [this](const StorePaymentTransactionRef& t) {
            handed.put(Handed{t, DispatchQueue::isMainThread()});
        });
    }
    Inbox<Handed> handed;
};

// Logs the calls its owner makes, for the order of a combined observer.
struct LoggingObserver final : StoreTransactionsObserving {
    LoggingObserver(std::string n, std::vector<std::string>& l) : name(std::move(n)), log(l) {}
    bool isStarted() const override { return started; }
    void start() override {
        started = true;
        log.push_back("start " + name);
    }
    void stop() override {
        started = false;
        log.push_back("stop " + name);
    }
    std::string name;
    // Shared by both observers of a test, which is what puts their calls into one sequence. The
    // vector must outlive them.
    std::vector<std::string>& log;
    bool started = false;
};

}  // namespace

TEST_F(StoreTransactionsObserverTest, RegistersOnceWhileStartedAndLeavesOnStopOrDestruction) {
    auto& queue = SKPaymentQueue::defaultQueue();
    auto observer = makeObserver();
    EXPECT_FALSE(observer->isStarted());
    observer->start();
    // The second start must not register again, or each transaction would be handed over twice.
    observer->start();
    EXPECT_TRUE(observer->isStarted());
    EXPECT_EQ(queue.observerCount(), 1u);

    StoreDriver::purchase("gold");  // purchasing, then purchased: one delivery each
    ASSERT_EQ(handed.waitFor(2).size(), 2u);
    drainMain();
    EXPECT_EQ(handed.items().size(), 2u);  // not twice per delivery

    observer->stop();
    observer->stop();
    EXPECT_FALSE(observer->isStarted());
    EXPECT_EQ(queue.observerCount(), 0u);
    // The store still produces a transaction here, but after stop it must not reach the callback,
    // so the count stays at 2.
    StoreDriver::deferPurchase("gold");
    drainMain();
    EXPECT_EQ(handed.items().size(), 2u);

    observer->start();
    EXPECT_EQ(queue.observerCount(), 1u);
    // A delivery running on the main thread holds the observer until its call returns.
    observer.reset();
    EXPECT_TRUE(waitUntil([&] { return queue.observerCount() == 0u; }));
}

TEST_F(StoreTransactionsObserverTest, HandsOverTheFiveClassicStatesInOrderAndDropsTheRest) {
    using namespace platform::store;
    auto observer = makeObserver();
    observer->start();
    // Of these seven, 17 and -1 are not known states. They are left out without disturbing the
    // order of the rest, which gives a, c, d, e, g.
    StoreDriver::deliverClassicTransactions({classic("a", SKPaymentTransactionStatePurchasing), classic("b", 17),
                                             classic("c", SKPaymentTransactionStatePurchased), classic("d", SKPaymentTransactionStateFailed),
                                             classic("e", SKPaymentTransactionStateRestored), classic("f", -1),
                                             classic("g", SKPaymentTransactionStateDeferred)});
    // An empty delivery and one holding just an unknown state must both pass without a call.
    StoreDriver::deliverClassicTransactions({});
    StoreDriver::deliverClassicTransactions({classic("h", 5)});
    drainMain();
    auto got = handed.items();
    ASSERT_EQ(got.size(), 5u);
    const std::pair<const char*, TransactionState::Case> expected[] = {
        {"a", TransactionState::Case::purchasing}, {"c", TransactionState::Case::purchased}, {"d", TransactionState::Case::failed},
        {"e", TransactionState::Case::restored},   {"g", TransactionState::Case::deferred},
    };
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_TRUE(got[i].onMain);
        EXPECT_EQ(got[i].transaction->payment().productIdentifier, expected[i].first);
        EXPECT_EQ(got[i].transaction->transactionState().kind(), expected[i].second);
    }
    // Index 2 is d, the failed one; its store error for a cancelled payment comes out as the app's
    // own paymentCancelled.
    EXPECT_EQ(got[2].transaction->transactionState().error(), TransactionError::paymentCancelled);
}

TEST_F(StoreTransactionsObserverTest, RevocationNoticeIsOnlyLoggedAtDebug) {
    // Installed before the observer starts so that no line is missed; the comparison below covers
    // the whole log, so an extra line would fail too.
    auto logger = ovtest::RecordingMessageLogger::install();
    auto observer = makeObserver();
    observer->start();
    StoreDriver::revokeEntitlements({"pro"});
    drainMain();
    EXPECT_TRUE(handed.items().empty());
    EXPECT_EQ(logger->lines(), (std::vector<ovtest::LoggedLine>{
                                   {"paymentQueue(_:didRevokeEntitlementsForProductIdentifiers:)", MessageLoggingLevel::debug}}));
}

// The callback drops the last reference the test holds while the observer is still in the middle
// of its delivery. The observer has to survive until that call returns and then leave the queue by
// itself.
TEST_F(StoreTransactionsObserverTest, ObserverDestroyedInItsOwnCallbackLeavesTheQueue) {
    std::shared_ptr<StoreTransactionsObserver> observer;
    int calls = 0;
    observer = StoreTransactionsObserver::make(false, [&](const StorePaymentTransactionRef&) {
        ++calls;
        observer.reset();  // on the main thread, inside the delivery
    });
    observer->start();
    StoreDriver::purchase("gold");
    drainMain();
    // A purchase makes two deliveries, purchasing and purchased. The observer is gone after the
    // first, so the second finds nobody to call.
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(observer);
    EXPECT_EQ(SKPaymentQueue::defaultQueue().observerCount(), 0u);
}

TEST_F(StoreTransactionsObserverTest, CombinedObserverStartsAndStopsItsMembersInOrder) {
    std::vector<std::string> log;
    auto first = std::make_shared<LoggingObserver>("classic", log);
    auto second = std::make_shared<LoggingObserver>("modern", log);
    StoreTransactionsCombinedObserver combined({first, second});
    EXPECT_FALSE(combined.isStarted());
    combined.start();
    EXPECT_TRUE(combined.isStarted());
    combined.stop();
    // Stopping follows the same order as starting, not the reverse.
    EXPECT_EQ(log, (std::vector<std::string>{"start classic", "start modern", "stop classic", "stop modern"}));
}

TEST_F(StoreTransactionsObserverTest, CombinedStartOfBothStoresRegistersOnceAndListensOnce) {
    auto classicObserver = makeObserver();
    auto modernObserver = Store2TransactionsObserver::make(false, [](const StorePaymentTransactionRef&) {});
    StoreTransactionsCombinedObserver combined({classicObserver, modernObserver});
    combined.start();
    // The second start goes to members that are already running, and each has to ignore it for the
    // counts below to stay at 1.
    combined.start();
    EXPECT_EQ(SKPaymentQueue::defaultQueue().observerCount(), 1u);
    // The payment queue registration is in place when start returns, but the modern observer's two
    // listeners, for transactions and for statuses, may take a moment to appear or to end, so
    // their counts are polled.
    EXPECT_TRUE(waitUntil([] { return StoreDriver::transactionListenerCount() == 1 && StoreDriver::statusListenerCount() == 1; }));
    combined.stop();
    EXPECT_EQ(SKPaymentQueue::defaultQueue().observerCount(), 0u);
    EXPECT_TRUE(waitUntil([] { return StoreDriver::transactionListenerCount() == 0 && StoreDriver::statusListenerCount() == 0; }));
    EXPECT_FALSE(classicObserver->isStarted() || modernObserver->isStarted());
}
