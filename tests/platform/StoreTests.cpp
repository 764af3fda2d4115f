/*
 * These tests run the store layer against StoreDriver, which plays the part of the store, and
 * check what reaches payment queue observers, product request delegates and the modern
 * asynchronous streams. Callbacks can run on other threads, so they put what they receive into an
 * Inbox, and the test thread waits there for an expected number of items before it asserts. Such a
 * wait proves arrival only; to show that nothing more came, a test drains a queue or sends a later
 * event and looks again. Streams are read one element at a time, each callback asking for the
 * next, until an empty element marks the end.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/network/URLError.hpp"
#include "platform/store/Product.hpp"
#include "platform/store/SKError.hpp"
#include "platform/store/SKPaymentQueue.hpp"
#include "platform/store/SKProductsRequest.hpp"
#include "platform/store/StoreDriver.hpp"
#include "platform/store/SubscriptionStatus.hpp"
#include "platform/store/Transaction.hpp"
#include "support/Inbox.hpp"
#include "support/StoreEntries.hpp"
#include "support/PlatformFixture.hpp"

using namespace platform::store;
using platform::dispatch::DispatchQueue;
using platform::foundation::Decimal;
using platform::foundation::Error;

namespace {

using ovtest::Inbox;

// One observer callback as it happened. The thread is noted inside the callback, because the test
// thread that reads the inbox later could no longer tell.
struct Delivery {
    std::string observer;
    std::vector<SKPaymentTransactionRef> transactions;
    bool onMain;
};

// Records the delivery before it runs the hook, so a hook that removes or releases the observer
// cannot lose the delivery that triggered it. The inbox is held by reference and must outlive the
// observer, which is why tests declare it first.
struct RecordingObserver : SKPaymentTransactionObserver {
    RecordingObserver(std::string n, Inbox<Delivery>& i) : name(std::move(n)), inbox(i) {}
    void paymentQueueUpdatedTransactions(SKPaymentQueue& queue, const std::vector<SKPaymentTransactionRef>& transactions) override {
        inbox.put(Delivery{name, transactions, DispatchQueue::isMainThread()});
        // This stays the last statement: the hook may drop the owner's reference to this observer,
        // so no member is touched after it.
        if (onDelivery) onDelivery(queue);
    }
    std::string name;
    Inbox<Delivery>& inbox;
    std::function<void(SKPaymentQueue&)> onDelivery;
};

// Flattens one observer's deliveries in order of arrival, so a delivery with two transactions
// gives two entries. Filtering by name lets several observers share an inbox.
std::vector<long> states(const std::vector<Delivery>& deliveries, const std::string& observer) {
    std::vector<long> out;
    for (const auto& d : deliveries)
        if (d.observer == observer)
            for (const auto& t : d.transactions) out.push_back(t->transactionState());
    return out;
}

using ovtest::storeEntry;

class StoreTest : public ovtest::PlatformFixture {};

}  // namespace

TEST_F(StoreTest, PaymentQueueDeliversEachStoreStepOnTheMainQueueInOrder) {
    Inbox<Delivery> inbox;
    auto observer = std::make_shared<RecordingObserver>("a", inbox);
    SKPaymentQueue::defaultQueue().addTransactionObserver(observer);

    // The returned number comes back later as text in the transaction's identifier.
    std::uint64_t id = StoreDriver::purchase("gold", 2);
    StoreDriver::failPurchase("silver", SKErrorPaymentCancelled);
    StoreDriver::deferPurchase("bronze");
    // Three driver calls with two steps each make six deliveries: indexes 0 and 1 belong to gold,
    // 2 and 3 to silver, 4 and 5 to bronze.
    auto got = inbox.waitFor(6);

    EXPECT_EQ(states(got, "a"), (std::vector<long>{SKPaymentTransactionStatePurchasing, SKPaymentTransactionStatePurchased,
                                                   SKPaymentTransactionStatePurchasing, SKPaymentTransactionStateFailed,
                                                   SKPaymentTransactionStatePurchasing, SKPaymentTransactionStateDeferred}));
    for (const auto& d : got) EXPECT_TRUE(d.onMain);
    const auto& purchased = *got[1].transactions[0];
    EXPECT_EQ(purchased.payment().productIdentifier, "gold");
    EXPECT_EQ(purchased.payment().quantity, 2);
    EXPECT_EQ(purchased.transactionIdentifier(), std::to_string(id));
    EXPECT_TRUE(purchased.transactionDate().has_value());
    EXPECT_FALSE(got[0].transactions[0]->transactionIdentifier().has_value());  // purchasing has no id yet
    const auto& failed = *got[3].transactions[0];
    // An ASSERT, because the next lines dereference the optional.
    ASSERT_TRUE(failed.error().has_value());
    EXPECT_EQ(failed.error()->domain, "SKErrorDomain");
    EXPECT_EQ(failed.error()->code, SKErrorPaymentCancelled);
}

TEST_F(StoreTest, ObserverMayRemoveItselfOrBeDestroyedInsideItsCallback) {
    Inbox<Delivery> inbox;
    auto leaver = std::make_shared<RecordingObserver>("leaver", inbox);
    auto dropped = std::make_shared<RecordingObserver>("dropped", inbox);
    auto stayer = std::make_shared<RecordingObserver>("stayer", inbox);
    // Lets the test see the observer die without keeping it alive.
    std::weak_ptr<RecordingObserver> droppedWatch = dropped;
    // The capture is a raw pointer because a shared one, stored in the observer's own member,
    // would form a cycle and the observer would never be freed.
    leaver->onDelivery = [raw = leaver.get()](SKPaymentQueue& q) { q.removeTransactionObserver(raw); };
    // Its owner lets go of it while it runs; it must outlive the call and then be gone.
    dropped->onDelivery = [&dropped](SKPaymentQueue&) { dropped.reset(); };
    auto& queue = SKPaymentQueue::defaultQueue();
    queue.addTransactionObserver(leaver);
    queue.addTransactionObserver(dropped);
    queue.addTransactionObserver(stayer);

    StoreDriver::deferPurchase("p");  // two deliveries
    // The first step reaches all three observers and the second only the stayer, so 3 + 1 = 4
    // deliveries are due.
    auto got = inbox.waitFor(4);
    // The wait returns as soon as four items are there. A wrong fifth one could still be queued,
    // so the main queue is emptied and the inbox read afresh before counting.
    drainMain();
    got = inbox.items();

    EXPECT_EQ(states(got, "leaver").size(), 1u);
    EXPECT_EQ(states(got, "dropped").size(), 1u);
    EXPECT_EQ(states(got, "stayer").size(), 2u);
    // This holds only if the queue keeps no lasting strong reference to its observers.
    EXPECT_TRUE(droppedWatch.expired());
    EXPECT_EQ(queue.observerCount(), 2u);  // the dropped one is still listed until it is removed; skipped meanwhile
}

TEST_F(StoreTest, NewObserverHearsOfUnfinishedTransactionsOnceInTheirLatestState) {
    StoreDriver::purchase("gold");
    // Both steps of the sale must be over before the observer is added. Otherwise it could receive
    // them live, and the test would not show the catch-up delivery.
    drainMain();
    Inbox<Delivery> inbox;
    auto late = std::make_shared<RecordingObserver>("late", inbox);
    auto& queue = SKPaymentQueue::defaultQueue();
    queue.addTransactionObserver(late);
    queue.addTransactionObserver(late);  // a second add changes nothing
    auto got = inbox.waitFor(1);
    drainMain();
    got = inbox.items();
    // One delivery in all: neither one for each past step nor one for each add call.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(states(got, "late"), std::vector<long>{SKPaymentTransactionStatePurchased});

    // Finishing takes the transaction off the queue, so an observer added afterwards has nothing
    // to catch up on.
    queue.finishTransaction(got[0].transactions[0]);
    EXPECT_TRUE(queue.transactions().empty());
    // The first observer is still registered and writes to the other inbox, so this one shows what
    // the later observer hears and nothing else.
    Inbox<Delivery> second;
    auto later = std::make_shared<RecordingObserver>("later", second);
    queue.addTransactionObserver(later);
    drainMain();
    EXPECT_TRUE(second.items().empty());
}

TEST_F(StoreTest, RestoreAndRenewCarryTheOriginalPurchase) {
    StoreDriver::setProducts({storeEntry("coins", "0.99", ProductType::consumable()), storeEntry("pro", "4.99"),
                              storeEntry("monthly", "2.99", ProductType::autoRenewable())});
    StoreDriver::purchase("coins");
    std::uint64_t pro = StoreDriver::purchase("pro");
    std::uint64_t monthly = StoreDriver::purchase("monthly");
    Inbox<Delivery> inbox;
    auto observer = std::make_shared<RecordingObserver>("o", inbox);
    drainMain();
    // Finishing the three sales before the observer is added leaves no catch-up delivery, so index
    // 0 below is the restore.
    for (const auto& t : SKPaymentQueue::defaultQueue().transactions()) SKPaymentQueue::defaultQueue().finishTransaction(t);
    SKPaymentQueue::defaultQueue().addTransactionObserver(observer);

    EXPECT_EQ(StoreDriver::restorePurchases(), 2u);  // the consumable is not restored
    auto renewal = StoreDriver::renew(monthly);
    ASSERT_TRUE(renewal);
    // The restore arrives as a single delivery holding two transactions, and the renewal as a
    // second delivery holding one.
    auto got = inbox.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_EQ(got[0].transactions.size(), 2u);
    for (const auto& t : got[0].transactions) {
        EXPECT_EQ(t->transactionState(), SKPaymentTransactionStateRestored);
        ASSERT_TRUE(t->originalTransaction());
        // A restored transaction has an identifier of its own and refers to the old purchase only
        // through its original.
        EXPECT_NE(t->transactionIdentifier(), t->originalTransaction()->transactionIdentifier());
    }
    // Restored transactions keep the order of sale, and pro was sold before monthly.
    EXPECT_EQ(got[0].transactions[0]->originalTransaction()->transactionIdentifier(), std::to_string(pro));
    // A renewal comes straight in the purchased state, with no purchasing step before it. It has a
    // new identifier, while its original is still the first monthly sale.
    const auto& renewed = *got[1].transactions[0];
    EXPECT_EQ(renewed.transactionState(), SKPaymentTransactionStatePurchased);
    EXPECT_EQ(renewed.transactionIdentifier(), std::to_string(*renewal));
    EXPECT_EQ(renewed.originalTransaction()->transactionIdentifier(), std::to_string(monthly));
}

TEST_F(StoreTest, RevocationNoticeReachesObservers) {
    // Revocation has a callback of its own that carries product identifiers instead of
    // transactions, so the update callback is left empty here.
    struct Revoked : SKPaymentTransactionObserver {
        Inbox<std::vector<std::string>> inbox;
        void paymentQueueUpdatedTransactions(SKPaymentQueue&, const std::vector<SKPaymentTransactionRef>&) override {}
        void paymentQueueDidRevokeEntitlements(SKPaymentQueue&, const std::vector<std::string>& ids) override { inbox.put(ids); }
    };
    auto observer = std::make_shared<Revoked>();
    SKPaymentQueue::defaultQueue().addTransactionObserver(observer);
    StoreDriver::revokeEntitlements({"pro", "family"});
    auto got = observer->inbox.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], (std::vector<std::string>{"pro", "family"}));
}

// Each transaction owns the one before it. If releasing the newest ran destructors nested inside
// one another, a million links would need a million levels of stack and overflow it.
TEST_F(StoreTest, DeepChainOfOriginalsIsReleasedWithoutRecursion) {
    SKPaymentTransactionRef chain;
    for (int i = 0; i < 1'000'000; ++i) {
        SKPaymentTransaction::Fields f;
        // The move passes on the only reference, so each link is held by its successor alone and
        // the first link has no original.
        f.originalTransaction = std::move(chain);
        chain = SKPaymentTransaction::make(std::move(f));
    }
    SKPaymentTransactionRef keptMiddle = chain;
    // Counting links from 0, the newest is 999,999, and 500,000 steps back lead to link 499,999.
    for (int i = 0; i < 500'000; ++i) keptMiddle = keptMiddle->originalTransaction();
    chain.reset();  // frees the first half and stops at the link still held
    // Link 499,999 must still have its original, 499,998. A release that walked on past a link
    // with another owner would have cut it off.
    ASSERT_TRUE(keptMiddle->originalTransaction());
    // Now the remaining 500,000 links go, which is again deep enough to show any recursion.
    keptMiddle.reset();
}

// ---- Product requests

namespace {

// A success takes two callbacks, the response and then the finish. The answer is gathered in
// pending and reaches the inbox only at the finish, so a single item stands for a complete answer.
struct RequestDelegate : SKProductsRequestDelegate {
    struct Answer {
        std::optional<SKProductsResponse> response;
        std::optional<Error> error;
        bool finished = false;
        std::thread::id thread;
    };
    Inbox<Answer> inbox;
    void productsRequest(SKProductsRequest&, const SKProductsResponse& response) override {
        std::lock_guard lock(mutex);
        // Replaces the whole answer, so nothing from an earlier request stays behind. The thread
        // noted is the one that delivered the response.
        pending = Answer{response, std::nullopt, false, std::this_thread::get_id()};
    }
    void request(SKProductsRequest&, const Error& error) override {
        // An error is the whole answer and goes to the inbox directly, with finished left false.
        inbox.put(Answer{std::nullopt, error, false, std::this_thread::get_id()});
    }
    void requestDidFinish(SKProductsRequest&) override {
        std::lock_guard lock(mutex);
        pending.finished = true;
        inbox.put(pending);
    }
    // Guards pending, which one callback writes and the next one reads.
    std::mutex mutex;
    Answer pending;
};

}  // namespace

TEST_F(StoreTest, ClassicProductRequestIsAnsweredOffTheCallersThread) {
    auto gold = storeEntry("gold", "9.99");
    gold.localeIdentifier = "de_DE";
    gold.subscriptionPeriod = SKProductSubscriptionPeriod{3, SKProductPeriodUnitMonth};
    StoreDriver::setProducts({gold, storeEntry("silver", "4.5")});

    auto delegate = std::make_shared<RequestDelegate>();
    // Silver is asked for first, yet the answer below starts with gold: products do not come in
    // the order of the request. The unknown identifier is listed separately as invalid.
    auto request = SKProductsRequest::make({"silver", "gold", "nope"});
    request->setDelegate(delegate);
    // Watches the request without owning it, so the test can tell when it lets go of itself.
    std::weak_ptr<SKProductsRequest> watch = request;
    request->start();
    request.reset();  // a started request keeps itself until it answers
    auto got = delegate->inbox.waitFor(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].finished);
    EXPECT_NE(got[0].thread, std::this_thread::get_id());
    ASSERT_TRUE(got[0].response);
    ASSERT_EQ(got[0].response->products.size(), 2u);
    const auto& first = *got[0].response->products[0];
    EXPECT_EQ(first.productIdentifier, "gold");
    EXPECT_EQ(first.price.stringValue(), "9.99");
    EXPECT_EQ(first.priceLocale.identifier(), "de_DE");
    ASSERT_TRUE(first.subscriptionPeriod);
    EXPECT_EQ(first.subscriptionPeriod->numberOfUnits, 3);
    EXPECT_EQ(got[0].response->invalidProductIdentifiers, std::vector<std::string>{"nope"});
    // The answer is recorded during the callback, and the request may release itself only after
    // that, so its end is waited for instead of checked at once.
    EXPECT_TRUE(waitUntil([&] { return watch.expired(); }));
    EXPECT_EQ(StoreDriver::productRequestCount(), 1u);
}

TEST_F(StoreTest, ProductRequestFailuresOfBothInterfaces) {
    StoreDriver::setProducts({storeEntry("gold", "1")});
    // Each case sets up one failure and names the error that the classic and the modern interface
    // must both report.
    struct Case {
        std::function<void()> arrange;
        std::string domain;
        long code;
    };
    const Case cases[] = {
        {[] { StoreDriver::setOffline(true); }, "NSURLErrorDomain", platform::network::NSURLErrorNotConnectedToInternet},
        {[] { StoreDriver::setProductRequestError(skError(SKErrorCloudServiceRevoked)); }, "SKErrorDomain", SKErrorCloudServiceRevoked},
    };
    for (const auto& c : cases) {
        // Both settings are cleared before each case. Without this the store would still be
        // offline from the first case when the second sets its own error.
        StoreDriver::setOffline(false);
        StoreDriver::setProductRequestError(std::nullopt);
        c.arrange();

        auto delegate = std::make_shared<RequestDelegate>();
        auto request = SKProductsRequest::make({"gold"});
        request->setDelegate(delegate);
        request->start();
        auto classic = delegate->inbox.waitFor(1);
        ASSERT_EQ(classic.size(), 1u);
        ASSERT_TRUE(classic[0].error);
        EXPECT_FALSE(classic[0].finished);
        EXPECT_EQ(classic[0].error->domain, c.domain);
        EXPECT_EQ(classic[0].error->code, c.code);

        Inbox<platform::foundation::Result<std::vector<Product>>> modern;
        // The null argument stands where a cancellation token could be passed; this call cannot be
        // cancelled.
        Product::products({"gold"}, nullptr, [&](auto result) { modern.put(std::move(result)); });
        auto answer = modern.waitFor(1);
        ASSERT_EQ(answer.size(), 1u);
        ASSERT_FALSE(answer[0].ok());
        EXPECT_EQ(answer[0].error().domain, c.domain);
        EXPECT_EQ(answer[0].error().code, c.code);
    }
    // Two cases with one request through each interface make four, so failed requests are counted
    // too.
    EXPECT_EQ(StoreDriver::productRequestCount(), 4u);
}

TEST_F(StoreTest, ModernProductsCarryTheStoresDisplayPriceAndLeaveUnknownOnesOut) {
    auto family = storeEntry("family", "9.99", ProductType::autoRenewable());
    family.familyShareable = true;
    // A product type with no named constant must come through with its raw value unchanged.
    auto odd = storeEntry("odd", "1.25", ProductType{"somethingNew"});
    odd.localeIdentifier = "de_DE";
    StoreDriver::setProducts({family, odd});
    Inbox<platform::foundation::Result<std::vector<Product>>> inbox;
    // The modern call drops the missing product silently and still succeeds, whereas the classic
    // response lists such identifiers as invalid.
    Product::products({"family", "odd", "missing"}, nullptr, [&](auto result) { inbox.put(std::move(result)); });
    auto got = inbox.waitFor(1);
    ASSERT_TRUE(got[0].ok());
    const auto& products = got[0].value();
    ASSERT_EQ(products.size(), 2u);
    EXPECT_EQ(products[0].id, "family");
    EXPECT_EQ(products[0].displayPrice, "$9.99");
    EXPECT_TRUE(products[0].isFamilyShareable);
    EXPECT_EQ(products[0].type, ProductType::autoRenewable());
    // The entry's locale shapes the text: 1.25 in de_DE becomes 1,25 followed by a no-break space
    // and the euro sign.
    EXPECT_EQ(products[1].displayPrice, "1,25\u00a0\u20ac");
    EXPECT_EQ(products[1].type.rawValue, "somethingNew");

    // The token is cancelled before the call and the product exists, so the failure can come only
    // from the token. The callback is still called, with a cancellation error.
    auto cancelled = std::make_shared<CancellationToken>();
    cancelled->cancel();
    Product::products({"family"}, cancelled, [&](auto result) { inbox.put(std::move(result)); });
    got = inbox.waitFor(2);
    ASSERT_EQ(got.size(), 2u);
    ASSERT_FALSE(got[1].ok());
    EXPECT_EQ(got[1].error().domain, kCancellationErrorDomain);
}

// ---- Modern streams and tasks

TEST_F(StoreTest, ModernUpdatesArriveInOrderAndEndOnCancel) {
    StoreDriver::setProducts({storeEntry("monthly", "2.99", ProductType::autoRenewable())});
    Inbox<std::optional<VerificationResult<Transaction>>> inbox;
    auto updates = Transaction::updates();

    auto token = std::make_shared<CancellationToken>();
    std::function<void()> ask;
    // Each ask yields one element, and the callback asks again only if there was one, so the empty
    // element ends the chain. The lambdas capture locals by reference, and these must live until
    // that end has been read.
    ask = [&] {
        updates.next(token, [&](std::optional<VerificationResult<Transaction>> element) {
            bool more = element.has_value();
            inbox.put(std::move(element));
            if (more) ask();
        });
    };
    ask();

    std::uint64_t id = StoreDriver::purchase("monthly");
    StoreDriver::deliverUnverifiedTransaction("monthly", VerificationError::invalidSignature);
    ASSERT_TRUE(StoreDriver::refund(id));
    // One element for each driver call: the sale, the unverified transaction, and the sold
    // transaction again, now with a revocation date.
    auto got = inbox.waitFor(3);
    ASSERT_EQ(got.size(), 3u);
    ASSERT_TRUE(got[0] && got[0]->isVerified());
    EXPECT_EQ(got[0]->payload.id, id);
    // A first purchase is its own original, so both identifiers and both dates agree.
    EXPECT_EQ(got[0]->payload.originalID, id);
    EXPECT_EQ(got[0]->payload.purchaseDate, got[0]->payload.originalPurchaseDate);
    EXPECT_TRUE(got[0]->payload.expirationDate.has_value());
    // A failed verification arrives as an element that carries its failure; it does not end the
    // stream.
    EXPECT_EQ(got[1]->failure, VerificationError::invalidSignature);
    EXPECT_TRUE(got[2]->payload.revocationDate.has_value());

    token->cancel();
    got = inbox.waitFor(4);  // bounded: the pending ask ends at once
    ASSERT_EQ(got.size(), 4u);
    EXPECT_FALSE(got[3].has_value());
    StoreDriver::purchase("monthly");
    // Gives a wrong delivery of the last sale a chance to arrive before the count is read again.
    DispatchQueue::global()->sync([] {});
    EXPECT_EQ(inbox.items().size(), 4u);
}

// The sale happens before the stream is opened, yet the first status read belongs to the renewal:
// this stream does not begin with past statuses.
TEST_F(StoreTest, SubscriptionStatusesFollowTheDriver) {
    StoreDriver::setProducts({storeEntry("monthly", "2.99", ProductType::autoRenewable())});
    std::uint64_t id = StoreDriver::purchase("monthly");
    auto statuses = SubscriptionStatus::updates();
    Inbox<std::optional<SubscriptionStatus>> inbox;
    auto token = std::make_shared<CancellationToken>();
    std::function<void()> ask;
    ask = [&] {
        statuses.next(token, [&](std::optional<SubscriptionStatus> s) {
            bool more = s.has_value();
            inbox.put(std::move(s));
            if (more) ask();
        });
    };
    ask();

    auto renewal = StoreDriver::renew(id);
    ASSERT_TRUE(renewal);
    ASSERT_TRUE(StoreDriver::enterBillingRetry(id));
    // This call names the subscription by its renewal's identifier, the others by the first
    // sale's. Both lead to the same subscription.
    ASSERT_TRUE(StoreDriver::enterGracePeriod(*renewal));
    ASSERT_TRUE(StoreDriver::cancelAutoRenew(id));
    ASSERT_TRUE(StoreDriver::expire(id, ExpirationReason::billingError()));
    ASSERT_TRUE(StoreDriver::deliverStatusWithUnverifiedRenewalInfo(id, VerificationError::revokedCertificate));
    // Six driver calls give one status each, so index 0 is the renewal and index 5 the unverified
    // renewal info, in the order of the calls.
    auto got = inbox.waitFor(6);
    ASSERT_EQ(got.size(), 6u);
    EXPECT_EQ(got[0]->state, RenewalState::subscribed());
    EXPECT_EQ(got[0]->transaction.payload.id, *renewal);
    EXPECT_EQ(got[0]->transaction.payload.originalID, id);
    EXPECT_TRUE(got[0]->renewalInfo.payload.willAutoRenew);
    EXPECT_EQ(got[1]->state, RenewalState::inBillingRetryPeriod());
    EXPECT_TRUE(got[1]->renewalInfo.payload.isInBillingRetry);
    EXPECT_EQ(got[2]->state, RenewalState::inGracePeriod());
    EXPECT_TRUE(got[2]->renewalInfo.payload.gracePeriodExpirationDate.has_value());
    EXPECT_FALSE(got[3]->renewalInfo.payload.willAutoRenew);
    // Switching renewal off is not yet an expiry, so a reason appears only in the next status.
    EXPECT_FALSE(got[3]->renewalInfo.payload.expirationReason.has_value());
    EXPECT_EQ(got[4]->state, RenewalState::expired());
    EXPECT_EQ(got[4]->renewalInfo.payload.expirationReason, ExpirationReason::billingError());
    // Transaction and renewal info are verified separately: only the second one fails here.
    EXPECT_TRUE(got[5]->transaction.isVerified());
    EXPECT_EQ(got[5]->renewalInfo.failure, VerificationError::revokedCertificate);
    token->cancel();
    got = inbox.waitFor(7);
    ASSERT_EQ(got.size(), 7u);
    EXPECT_FALSE(got[6].has_value());
}

namespace {

// Reads a stream element by element into an inbox until it ends.
template <typename T>
struct StreamReader {
    explicit StreamReader(AsyncStream<T> s) : stream(std::move(s)) {}
    // Cancels, then waits for the end to be read: the last callback must not outlive the reader.
    ~StreamReader() {
        token->cancel();
        // Stops once the newest item is the empty element. With three elements read, it waits for
        // a fourth and then looks at that one; an inbox with no items counts as not ended. The
        // reader must have been started, since only an ask can bring the end.
        for (auto got = inbox.items(); got.empty() || got.back(); got = inbox.waitFor(got.size() + 1)) {
        }
    }
    void start() {
        // The callback holds a plain pointer to the reader, so the reader must not move or be
        // copied while an ask is pending, and its destructor has to wait.
        stream.next(token, [this](std::optional<T> element) {
            bool more = element.has_value();
            inbox.put(std::move(element));
            if (more) start();
        });
    }
    AsyncStream<T> stream;
    CancellationTokenRef token = std::make_shared<CancellationToken>();
    Inbox<std::optional<T>> inbox;
};

// Leaves out the end marker but keeps order and repeats, so an element delivered twice shows up in
// a comparison.
std::vector<std::uint64_t> ids(const std::vector<std::optional<VerificationResult<Transaction>>>& got) {
    std::vector<std::uint64_t> out;
    for (const auto& element : got)
        if (element) out.push_back(element->payload.id);
    return out;
}

}  // namespace

TEST_F(StoreTest, ANewUpdatesListenerFirstHearsOfEveryUnfinishedTransactionOnceThenLiveOnes) {
    StoreDriver::setProducts({storeEntry("monthly", "2.99", ProductType::autoRenewable()), storeEntry("pro", "4.99")});
    std::uint64_t monthly = StoreDriver::purchase("monthly");
    std::uint64_t pro = StoreDriver::purchase("pro");
    ASSERT_TRUE(StoreDriver::refund(monthly));  // the same transaction, in its latest form

    StreamReader<VerificationResult<Transaction>> reader(Transaction::updates());
    reader.start();
    std::uint64_t live = StoreDriver::purchase("pro");
    auto got = reader.inbox.waitFor(3);
    // Monthly comes first although its refund followed the sale of pro: a refund changes the
    // existing transaction in place and does not add another.
    EXPECT_EQ(ids(got), (std::vector<std::uint64_t>{monthly, pro, live}));
    ASSERT_EQ(got.size(), 3u);
    EXPECT_TRUE(got[0]->payload.revocationDate.has_value());

    // Each new listener hears of them again; a listener that is gone is not counted.
    StreamReader<VerificationResult<Transaction>> second(Transaction::updates());
    // Nothing has been finished, so the sale that the first reader heard live now belongs to the
    // backlog of the second.
    second.start();
    EXPECT_EQ(ids(second.inbox.waitFor(3)), (std::vector<std::uint64_t>{monthly, pro, live}));
}

// The racing sale may fall before the subscription, and come with the backlog, or after it, and
// come live. Fifty rounds give both orders a chance, and either way it must show up once.
TEST_F(StoreTest, APurchaseReportedWhileAListenerSubscribesReachesItExactlyOnce) {
    StoreDriver::setProducts({storeEntry("pro", "4.99")});
    std::vector<std::uint64_t> sold;
    for (int round = 0; round < 50; ++round) {
        std::uint64_t raced = 0;
        std::thread buyer([&] { raced = StoreDriver::purchase("pro"); });
        StreamReader<VerificationResult<Transaction>> reader(Transaction::updates());
        reader.start();
        // The buyer thread writes raced, and joining it makes the value visible here and safe to
        // read.
        buyer.join();
        sold.push_back(raced);
        // Later than the subscription: whatever came twice would arrive before it.
        sold.push_back(StoreDriver::purchase("pro"));
        // Nothing is finished, so each new reader hears all earlier sales: two in round 0, four in
        // round 1. If the raced sale of round 0 came twice, the two items would be raced, raced
        // instead of raced, next.
        ASSERT_EQ(ids(reader.inbox.waitFor(sold.size())), sold) << "round " << round;
    }
}

TEST_F(StoreTest, ScenarioCallsForAnIdTheStoreNeverSoldFailAndDeliverNothing) {
    StoreDriver::setProducts({storeEntry("monthly", "2.99", ProductType::autoRenewable())});
    std::uint64_t sold = StoreDriver::purchase("monthly");
    // Only one sale was made, so an identifier a hundred higher belongs to none.
    const std::uint64_t unknown = sold + 100;
    StreamReader<SubscriptionStatus> statuses(SubscriptionStatus::updates());
    statuses.start();
    StreamReader<VerificationResult<Transaction>> updates(Transaction::updates());
    updates.start();
    // Taking the backlog item off first fixes the indexes: the next update must be at index 1.
    ASSERT_EQ(updates.inbox.waitFor(1).size(), 1u);  // the sold one, heard of at subscription

    EXPECT_FALSE(StoreDriver::refund(unknown));
    EXPECT_FALSE(StoreDriver::renew(unknown).has_value());
    EXPECT_FALSE(StoreDriver::expire(unknown, ExpirationReason::autoRenewDisabled()));
    EXPECT_FALSE(StoreDriver::enterGracePeriod(unknown));
    EXPECT_FALSE(StoreDriver::enterBillingRetry(unknown));
    EXPECT_FALSE(StoreDriver::cancelAutoRenew(unknown));
    EXPECT_FALSE(StoreDriver::deliverStatusWithUnverifiedRenewalInfo(unknown, VerificationError::invalidSignature));

    // What follows on each stream comes right after what came before.
    ASSERT_TRUE(StoreDriver::cancelAutoRenew(sold));
    ASSERT_TRUE(StoreDriver::refund(sold));
    // Had a refused call delivered a status, it would stand at index 0, ahead of the cancelled
    // renewal.
    auto gotStatuses = statuses.inbox.waitFor(1);
    ASSERT_EQ(gotStatuses.size(), 1u);
    EXPECT_FALSE(gotStatuses[0]->renewalInfo.payload.willAutoRenew);
    auto gotUpdates = updates.inbox.waitFor(2);
    ASSERT_EQ(gotUpdates.size(), 2u);
    EXPECT_TRUE(gotUpdates[1]->payload.revocationDate.has_value());
}

TEST_F(StoreTest, HeldProductRequestsAreAnsweredOnRelease) {
    StoreDriver::setProducts({storeEntry("gold", "1")});
    StoreDriver::holdProductRequests();
    auto delegate = std::make_shared<RequestDelegate>();
    auto request = SKProductsRequest::make({"gold"});
    request->setDelegate(delegate);
    request->start();
    Inbox<platform::foundation::Result<std::vector<Product>>> modern;
    Product::products({"gold"}, nullptr, [&](auto result) { modern.put(std::move(result)); });
    // Requests are counted when they are made, not when they are answered.
    EXPECT_EQ(StoreDriver::productRequestCount(), 2u);
    EXPECT_TRUE(delegate->inbox.items().empty());
    EXPECT_TRUE(modern.items().empty());

    StoreDriver::releaseProductRequests();  // returns once both were answered
    // No wait is needed, because the release returns only after both answers were given. They
    // still ran on another thread than the releasing one.
    auto classic = delegate->inbox.items();
    ASSERT_EQ(classic.size(), 1u);
    EXPECT_NE(classic[0].thread, std::this_thread::get_id());
    ASSERT_TRUE(classic[0].response);
    EXPECT_EQ(classic[0].response->products.size(), 1u);
    ASSERT_EQ(modern.items().size(), 1u);
    EXPECT_TRUE(modern.items()[0].ok());

    Product::products({"gold"}, nullptr, [&](auto result) { modern.put(std::move(result)); });
    EXPECT_EQ(modern.waitFor(2).size(), 2u);  // answered at once again
}

TEST_F(StoreTest, HistoryListsPastAndPresentPurchasesThenEnds) {
    Transaction past;
    past.id = past.originalID = 7;
    past.productID = "old";
    StoreDriver::addHistoryEntry(VerificationResult<Transaction>::verified(past));
    // The same transaction is added twice, once verified and once not. Both come out, so history
    // does not merge entries by identifier.
    StoreDriver::addHistoryEntry(VerificationResult<Transaction>::unverified(past, VerificationError::invalidEncoding));
    StoreDriver::purchase("new");
    auto history = Transaction::all();
    Inbox<std::optional<VerificationResult<Transaction>>> inbox;
    std::function<void()> ask;
    ask = [&] {
        // No token is passed: unlike the update streams, history ends by itself after its last
        // entry.
        history.next(nullptr, [&](auto element) {
            bool more = element.has_value();
            inbox.put(std::move(element));
            if (more) ask();
        });
    };
    ask();
    // Two added entries, the sale and the end marker make four items.
    auto got = inbox.waitFor(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0]->payload.productID, "old");
    EXPECT_FALSE(got[1]->isVerified());
    EXPECT_EQ(got[2]->payload.productID, "new");
    EXPECT_FALSE(got[3].has_value());
}

TEST_F(StoreTest, TaskCancelsAndDropsItsOwnHandleInsideItsWork) {
    Inbox<std::optional<VerificationResult<Transaction>>> inbox;
    // Shared by the test and the task's callback, so the callback can destroy the handle of the
    // very task it runs in.
    auto slot = std::make_shared<std::optional<Task>>();
    auto updates = Transaction::updates();
    std::mutex slotMutex;
    auto task = Task::detached([&, updates, slot](const CancellationTokenRef& token) {
        updates.next(token, [&, slot](auto element) {
            {
                // The callback may run on another thread than the one that fills the slot. The
                // lock ends before the inbox is filled, so the woken test can take it.
                std::lock_guard lock(slotMutex);
                if (*slot) {
                    (*slot)->cancel();  // the task ends itself
                    slot->reset();      // and lets go of its own handle
                }
            }
            inbox.put(std::move(element));  // last: the test may end once this returns
        });
    });
    {
        std::lock_guard lock(slotMutex);
        *slot = task;
    }
    // Gives up the test's own handle, so that the reset inside the callback drops the last one the
    // test knows of.
    task = Task();
    StoreDriver::purchase("x");
    auto got = inbox.waitFor(1);
    // The callback does not ask again, so a single element is read.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_TRUE(got[0].has_value());
    std::lock_guard lock(slotMutex);
    EXPECT_FALSE(slot->has_value());
}
