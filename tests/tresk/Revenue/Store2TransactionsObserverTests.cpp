/*
 * Drives a Store2TransactionsObserver through StoreDriver and checks what reaches its callback and
 * the log. The fixture installs a recording logger and two products before a test runs; the
 * callback puts the transaction and its thread into an inbox that the test body waits on.
 * Listeners subscribe asynchronously, so a test that depends on live delivery first waits for the
 * listener counts. Checks that nothing more arrives come after an empty sync on the global queue.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/store/StoreDriver.hpp"
#include "support/Inbox.hpp"
#include "support/PlatformFixture.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "support/StoreEntries.hpp"
#include "tresk/Revenue/StoreKit2/Store2TransactionsObserver.hpp"

using namespace tresk;
using ovtest::Inbox;
using ovtest::LoggedLine;
using platform::dispatch::DispatchQueue;
using platform::store::ProductType;
using platform::store::StoreDriver;
using platform::store::VerificationError;

namespace {

// One call of the observer's callback. The thread is noted inside the call, since it can't be told
// later from the test body.
struct Handed {
    StorePaymentTransactionRef transaction;
    bool onMain;
};

class Store2TransactionsObserverTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        logger = ovtest::RecordingMessageLogger::install();
        StoreDriver::setProducts({ovtest::storeEntry("monthly", "2.99", ProductType::autoRenewable()), ovtest::storeEntry("pro", "9.99")});
    }
    // The callback holds a plain pointer to the fixture, so the fixture has to outlive the
    // observer. Tests keep the observer in a local variable, which goes first.
    std::shared_ptr<Store2TransactionsObserver> makeObserver() {
        return Store2TransactionsObserver::make(false, [this](const StorePaymentTransactionRef& t) {
            handed.put(Handed{t, DispatchQueue::isMainThread()});
        });
    }
    // Polls, because start() returns before the listeners have subscribed. The counts are static
    // in StoreDriver, so they must match exactly: a doubled listener fails listening(1) just as a
    // missing one does.
    static bool listening(std::size_t each) {
        return waitUntil([each] { return StoreDriver::transactionListenerCount() == each && StoreDriver::statusListenerCount() == each; });
    }
    // Filters a copy of the lines, so the logger's own record stays whole for later checks.
    std::vector<LoggedLine> linesAt(MessageLoggingLevel level) {
        auto lines = logger->lines();
        std::erase_if(lines, [&](const LoggedLine& l) { return l.level.rawValue != level.rawValue; });
        return lines;
    }

    std::shared_ptr<ovtest::RecordingMessageLogger> logger;
    Inbox<Handed> handed;
};

}  // namespace

TEST_F(Store2TransactionsObserverTest, OneListenerPerStreamWhileStartedAndStopEndsPendingReads) {
    auto observer = makeObserver();
    observer->start();
    // A second start must change nothing; if it subscribed again, the counts would be 2 and
    // listening(1) would fail.
    observer->start();
    EXPECT_TRUE(observer->isStarted());
    ASSERT_TRUE(listening(1));

    // Both listeners wait on a read; stopping ends those reads without waiting for the listeners.
    observer->stop();
    observer->stop();
    EXPECT_FALSE(observer->isStarted());
    EXPECT_TRUE(listening(0));
    StoreDriver::purchase("pro");
    // A round trip through the global queue before the negative check; otherwise the inbox would
    // be read straight after the purchase.
    DispatchQueue::global()->sync([] {});
    EXPECT_TRUE(handed.items().empty());

    observer->start();
    // Waits for both subscriptions first, so that the release below meets running listeners and
    // not ones still starting.
    ASSERT_TRUE(listening(1));
    observer.reset();  // release while started cancels both
    EXPECT_TRUE(listening(0));
}

TEST_F(Store2TransactionsObserverTest, VerifiedUpdatesAndStatusesAreHandedOverWithTheirStates) {
    auto observer = makeObserver();
    observer->start();
    ASSERT_TRUE(listening(1));

    // The later refund, renewal and status calls all act on this id.
    std::uint64_t id = StoreDriver::purchase("monthly");
    ASSERT_EQ(handed.waitFor(1).size(), 1u);
    EXPECT_EQ(handed.items()[0].transaction->transactionState().kind(), TransactionState::Case::purchased);

    // An update that does not verify is logged and skipped; the next one goes through.
    StoreDriver::deliverUnverifiedTransaction("monthly", VerificationError::invalidSignature);
    // With the unverified update skipped, the refund is the second item; had it been handed over,
    // the refund would not be at index 1.
    ASSERT_TRUE(StoreDriver::refund(id));
    ASSERT_EQ(handed.waitFor(2).size(), 2u);
    EXPECT_EQ(handed.items()[1].transaction->transactionState().kind(), TransactionState::Case::refund);
    EXPECT_EQ(linesAt(MessageLoggingLevel::warning), (std::vector<LoggedLine>{{"error invalidSignature", MessageLoggingLevel::warning}}));

    // A renewal comes as an update (unfinished) and as a status (renewal): two states, two hand-overs.
    clock().advance(30 * 86400.0);
    ASSERT_TRUE(StoreDriver::renew(id));
    auto got = handed.waitFor(4);
    ASSERT_EQ(got.size(), 4u);
    std::vector<TransactionState::Case> renewalStates{got[2].transaction->transactionState().kind(),
                                                      got[3].transaction->transactionState().kind()};
    // The update and the status come through separate streams, so either may arrive first. Sorting
    // by enum value takes the order out of the comparison.
    std::sort(renewalStates.begin(), renewalStates.end());
    EXPECT_EQ(renewalStates, (std::vector<TransactionState::Case>{TransactionState::Case::renewal, TransactionState::Case::unfinished}));
    // Both describe one renewal, but the state is part of equality, so they count as different
    // transactions.
    EXPECT_FALSE(*got[2].transaction == *got[3].transaction);
    EXPECT_TRUE(waitUntil([&] {
        auto lines = logger->lines();
        return std::count(lines.begin(), lines.end(), LoggedLine{"change status", MessageLoggingLevel::debug}) == 1;
    }));

    // Status changes map through the renewal information; one that does not verify is skipped.
    ASSERT_TRUE(StoreDriver::enterGracePeriod(id));
    ASSERT_TRUE(StoreDriver::deliverStatusWithUnverifiedRenewalInfo(id, VerificationError::revokedCertificate));
    ASSERT_TRUE(StoreDriver::cancelAutoRenew(id));
    ASSERT_TRUE(StoreDriver::expire(id, platform::store::ExpirationReason::billingError()));
    // Four calls above add three items: 4 + 3 = 7, as the status with unverified renewal
    // information yields none.
    got = handed.waitFor(7);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[4].transaction->transactionState().kind(), TransactionState::Case::gracePeriod);
    EXPECT_EQ(got[5].transaction->transactionState().kind(), TransactionState::Case::cancel);
    EXPECT_EQ(got[6].transaction->transactionState(), TransactionState::expired(SubscriptionExpirationReason::billingError));
    // The second warning comes from the skipped status; the first is the invalidSignature line
    // from before.
    EXPECT_TRUE(waitUntil([&] { return linesAt(MessageLoggingLevel::warning).size() == 2; }));
    EXPECT_EQ(linesAt(MessageLoggingLevel::warning).back().message, "error revokedCertificate");
    for (const auto& h : got) EXPECT_FALSE(h.onMain);
    DispatchQueue::global()->sync([] {});
    EXPECT_EQ(handed.items().size(), 7u);
}

TEST_F(Store2TransactionsObserverTest, UpdatesReportedBeforeTheListenerSubscribedAreHandedOverOnce) {
    const std::uint64_t before = StoreDriver::purchase("pro");
    auto observer = makeObserver();
    observer->start();
    // start() only launches the listener; this may come before or after it subscribes.
    const std::uint64_t racing = StoreDriver::purchase("monthly");
    ASSERT_TRUE(listening(1));
    // Bought after both listeners are counted, so this one is sure to arrive live.
    const std::uint64_t live = StoreDriver::purchase("pro");
    auto got = handed.waitFor(3);
    std::vector<std::string> ids;
    for (const auto& h : got) ids.push_back(h.transaction->transactionIdentifier().value_or(""));
    // In the store's order, each once: a second copy of one would come before the live one.
    EXPECT_EQ(ids, (std::vector<std::string>{std::to_string(before), std::to_string(racing), std::to_string(live)}));
}

TEST_F(Store2TransactionsObserverTest, HistoryIsOnlyLogged) {
    // The type keeps its default, which the log line below shows as nonConsumable.
    platform::store::Transaction past;
    past.id = past.originalID = 7;
    past.productID = "old";
    StoreDriver::addHistoryEntry(platform::store::VerificationResult<platform::store::Transaction>::verified(past));
    StoreDriver::addHistoryEntry(
        platform::store::VerificationResult<platform::store::Transaction>::unverified(past, VerificationError::invalidEncoding));
    auto observer = makeObserver();
    // Called without start(): reading the history neither needs the listeners nor marks the
    // observer as started.
    observer->_loadPurchasesHistory();
    const std::vector<LoggedLine> expected{{"Transactions is read: old , type = nonConsumable", MessageLoggingLevel::debug},
                                           {"error invalidEncoding", MessageLoggingLevel::warning}};
    EXPECT_TRUE(waitUntil([&] { return logger->lines().size() == 2; }));
    EXPECT_EQ(logger->lines(), expected);
    EXPECT_TRUE(handed.items().empty());
    EXPECT_FALSE(observer->isStarted());
}

TEST_F(Store2TransactionsObserverTest, ObserverDestroyedInItsOwnCallbackEndsItsListeners) {
    // Shared between the test body and the callback's thread, hence the mutex.
    std::shared_ptr<Store2TransactionsObserver> observer;
    std::mutex mutex;
    Inbox<int> calls;
    observer = Store2TransactionsObserver::make(false, [&](const StorePaymentTransactionRef&) {
        std::shared_ptr<Store2TransactionsObserver> last;
        {
            std::lock_guard lock(mutex);
            // Only the move happens under the lock. The release comes after it, so no destructor
            // runs with the mutex held, and the moved-from pointer is null, which the last check
            // relies on.
            last = std::move(observer);
        }
        // Signals before the release, so the test may wake while the observer is still alive; that
        // is why the listener counts are polled afterwards.
        calls.put(1);
        last.reset();  // may be the last owner but one: the listener still holds it for this call
    });
    observer->start();
    ASSERT_TRUE(listening(1));
    StoreDriver::purchase("pro");
    ASSERT_EQ(calls.waitFor(1).size(), 1u);
    EXPECT_TRUE(listening(0));  // no deadlock, no join of the listener with itself
    StoreDriver::purchase("pro");
    DispatchQueue::global()->sync([] {});
    EXPECT_EQ(calls.items().size(), 1u);
    std::lock_guard lock(mutex);
    EXPECT_FALSE(observer);
}
