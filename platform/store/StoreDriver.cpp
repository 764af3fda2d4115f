/*
 * Simulates the store in memory behind one mutex: sales, renewals, refunds and product look-ups
 * change a single `Store` and are reported to listeners. A sale or renewal goes out twice, as a
 * classic report through `SKPaymentQueue` and as a `VerificationResult<Transaction>` on the update
 * streams; subscription states go out on streams of their own. Functions record under the lock,
 * release it, and then call the payment queue or a publishing helper, because those helpers lock
 * the same non-recursive mutex. Product requests arrive as closures that run on the global queue,
 * at once or after a hold is released.
 */
#include "platform/store/StoreDriver.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/URLError.hpp"
#include "platform/store/SKError.hpp"
#include "platform/store/SKPaymentQueue.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::store {
namespace {

using foundation::Date;

// What the store knows of one purchase: its latest modern transaction and its classic report.
struct Purchase {
    // Replaced by each renewal and refund, so it may carry a later id than the one the purchase is
    // filed under.
    Transaction latest;
    // Stays the report of the first sale. Renewals and restores link to it directly, so their
    // chains of originals do not grow with the number of renewals.
    SKPaymentTransactionRef classic;
    // Copied from the product at the sale, so a later `setProducts` does not change how long
    // renewals last.
    std::optional<SKProductSubscriptionPeriod> period;
};

struct Store {
    std::mutex mutex;
    std::map<std::string, StoreDriver::ProductEntry> products;
    AppStoreEnvironment environment = AppStoreEnvironment::production();
    // Shared by sales, renewals, restores and unverified transactions, so their ids do not
    // collide.
    std::uint64_t nextId = 1000;
    // Numbers classic purchases for the payment queue. It starts at 1 because serial 0 means no
    // identity there.
    std::uint64_t nextSerial = 1;
    std::map<std::uint64_t, Purchase> purchases;  // by original id
    // Lets callers name a purchase by a renewal's id: after sale 1000 and renewal 1001, both keys
    // map to 1000.
    std::map<std::uint64_t, std::uint64_t> originalOf;  // every id to its original id
    // Gains an entry per sale and renewal, plus those from `addHistoryEntry`; a later change to a
    // transaction is not written back here.
    std::vector<VerificationResult<Transaction>> history;
    // Every modern transaction reported, in its latest form, in the order first reported: what a
    // new listener of the updates hears of first.
    std::vector<VerificationResult<Transaction>> unfinished;
    std::vector<Transaction::Stream::Continuation> transactionStreams;
    std::vector<SubscriptionStatus::Stream::Continuation> statusStreams;
    std::optional<foundation::Error> requestError;
    bool offline = false;
    std::size_t requestCount = 0;
    bool holdingRequests = false;
    // Closures that arrived during a hold, in order of arrival. Each may own the request it will
    // answer.
    std::vector<std::function<void()>> heldAnswers;
};

// Never destroyed: deliveries on other threads may still reach it at exit.
Store& store() {
    static auto* s = new Store;
    return *s;
}

// Puts the store back to its starting values, so ids count from 1000 and serials from 1 again.
// Streams and held closures are swapped into locals first: finishing or destroying them can run
// code from elsewhere, which must not happen while the mutex is held.
const testing::ResetHook resetStore([] {
    std::vector<Transaction::Stream::Continuation> transactionStreams;
    std::vector<SubscriptionStatus::Stream::Continuation> statusStreams;
    std::vector<std::function<void()>> heldAnswers;  // dropped unanswered, after the unlock
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        transactionStreams.swap(s.transactionStreams);
        statusStreams.swap(s.statusStreams);
        s.products.clear();
        s.environment = AppStoreEnvironment::production();
        s.nextId = 1000;
        s.nextSerial = 1;
        s.purchases.clear();
        s.originalOf.clear();
        s.history.clear();
        s.unfinished.clear();
        s.requestError.reset();
        s.offline = false;
        s.requestCount = 0;
        s.holdingRequests = false;
        heldAnswers.swap(s.heldAnswers);
    }
    // Ends every listener of the run that is over.
    for (auto& c : transactionStreams) c.finish();
    for (auto& c : statusStreams) c.finish();
});

// Uses fixed lengths, not calendar ones: a month is 30 days and a year 365. Three months give 3 *
// 30 * 86400 = 7,776,000 seconds. With no period the result is 30 days, an unknown unit counts as
// days, and a count of zero or less is raised to 1.
double periodSeconds(const std::optional<SKProductSubscriptionPeriod>& period) {
    if (!period) return 30 * 86400.0;
    double unit = 86400.0;
    switch (period->unit) {
        case SKProductPeriodUnitWeek: unit = 7 * 86400.0; break;
        case SKProductPeriodUnitMonth: unit = 30 * 86400.0; break;
        case SKProductPeriodUnitYear: unit = 365 * 86400.0; break;
        default: break;
    }
    return unit * static_cast<double>(std::max(1L, period->numberOfUnits));
}

// Yields under the store's lock (a yield only buffers or queues the delivery), so that elements
// published from different threads reach every listener in one order, and a listener
// subscribing meanwhile hears of each element exactly once.
template <typename Element>
void publishLocked(Store& s, std::vector<typename AsyncStream<Element>::Continuation> Store::*streams, const Element& element) {
    auto& list = s.*streams;
    std::erase_if(list, [](const auto& c) { return c.isTerminated(); });
    for (auto& c : list) c.yield(element);
}

// Remembers the update and sends it in one locked step. Matching is by transaction id: a refund of
// 1000 overwrites the entry for 1000 in its old place, while renewal 1001 is appended. The caller
// must not hold the store's mutex.
void publishTransaction(const VerificationResult<Transaction>& update) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    auto known = std::find_if(s.unfinished.begin(), s.unfinished.end(), [&](const auto& u) { return u.payload.id == update.payload.id; });
    if (known != s.unfinished.end()) *known = update;
    else s.unfinished.push_back(update);
    publishLocked<VerificationResult<Transaction>>(s, &Store::transactionStreams, update);
}

SKPaymentTransactionRef classicReport(const std::string& productId, long quantity, long state, std::uint64_t serial,
                                      std::optional<std::uint64_t> id, std::optional<foundation::Error> error = std::nullopt,
                                      SKPaymentTransactionRef original = nullptr) {
    SKPaymentTransaction::Fields f;
    f.payment.productIdentifier = productId;
    f.payment.quantity = quantity;
    f.transactionState = state;
    f.error = std::move(error);
    // Without an id the report has neither identifier nor date, as for purchasing, failed and
    // deferred reports.
    if (id) {
        f.transactionIdentifier = std::to_string(*id);
        f.transactionDate = Date::now();
    }
    f.originalTransaction = std::move(original);
    f.queueSerial = serial;
    return SKPaymentTransaction::make(std::move(f));
}

// A classic purchase that goes through purchasing to `finalState`.
void classicPurchase(const std::string& productId, long quantity, long finalState, std::optional<std::uint64_t> id,
                     std::optional<foundation::Error> error = std::nullopt) {
    std::uint64_t serial;
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        // Both reports share this serial, so the queue replaces the purchasing report with the
        // final one instead of keeping two unfinished transactions.
        serial = s.nextSerial++;
    }
    auto& queue = SKPaymentQueue::defaultQueue();
    queue.deliverUpdatedTransactions({classicReport(productId, quantity, SKPaymentTransactionStatePurchasing, serial, std::nullopt)});
    queue.deliverUpdatedTransactions({classicReport(productId, quantity, finalState, serial, id, std::move(error))});
}

// The subscription's latest transaction, or none for an id the store never sold.
std::optional<Purchase> purchaseFor(std::uint64_t anyId) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    auto original = s.originalOf.find(anyId);
    if (original == s.originalOf.end()) return std::nullopt;
    auto found = s.purchases.find(original->second);
    if (found == s.purchases.end()) return std::nullopt;
    return found->second;
}

// Fills in the two identifying fields of `info` itself, so callers set only what is special to the
// state. An unknown id returns false and publishes nothing. The lock is taken once for the look-up
// and again for the delivery, so callers must not hold it.
bool publishStatus(std::uint64_t originalId, RenewalState state, RenewalInfo info) {
    auto purchase = purchaseFor(originalId);
    if (!purchase) return false;
    info.originalTransactionID = purchase->latest.originalID;
    info.currentProductID = purchase->latest.productID;
    StoreDriver::deliverStatusUpdate(
        SubscriptionStatus{state, VerificationResult<Transaction>::verified(purchase->latest), VerificationResult<RenewalInfo>::verified(info)});
    return true;
}

}  // namespace

void StoreDriver::setProducts(std::vector<ProductEntry> products) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.products.clear();
    // The key is copied before the entry is moved into the map. When two entries share an
    // identifier, the later one wins.
    for (auto& p : products) s.products[p.identifier] = std::move(p);
}

void StoreDriver::setEnvironment(AppStoreEnvironment environment) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.environment = std::move(environment);
}

// Reports the purchasing state, records the sale, then reports it as purchased on both paths.
// Recording comes before the purchased reports, so a listener that reacts by asking for the
// history or by renewing finds the sale. After a reset the first sale gets id 1000 and serial 1.
std::uint64_t StoreDriver::purchase(const std::string& productId, long quantity) {
    Transaction t;
    std::uint64_t serial;
    std::optional<SKProductSubscriptionPeriod> period;
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        // A first sale is its own original; renewals later keep `originalID` and change only `id`.
        t.id = t.originalID = s.nextId++;
        serial = s.nextSerial++;
        t.environment = s.environment;
        // A product that is not listed can still be sold; its type keeps the default of
        // `Transaction` and it has no period.
        if (auto p = s.products.find(productId); p != s.products.end()) {
            t.productType = p->second.type;
            period = p->second.subscriptionPeriod;
        }
    }
    t.productID = productId;
    t.purchasedQuantity = quantity;
    t.purchaseDate = t.originalPurchaseDate = Date::now();
    // A listed period is enough for an expiry date, whatever the type. An auto-renewable product
    // without one gets the 30-day fallback.
    if (period || t.productType == ProductType::autoRenewable()) t.expirationDate = t.purchaseDate.addingTimeInterval(periodSeconds(period));

    auto& queue = SKPaymentQueue::defaultQueue();
    queue.deliverUpdatedTransactions({classicReport(productId, quantity, SKPaymentTransactionStatePurchasing, serial, std::nullopt)});
    auto classic = classicReport(productId, quantity, SKPaymentTransactionStatePurchased, serial, t.id);
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        s.purchases[t.id] = Purchase{t, classic, period};
        s.originalOf[t.id] = t.id;
        s.history.push_back(VerificationResult<Transaction>::verified(t));
    }
    // Carries the same serial as the purchasing report, so it takes that report's place in the
    // queue.
    queue.deliverUpdatedTransactions({classic});
    publishTransaction(VerificationResult<Transaction>::verified(t));
    return t.id;
}

void StoreDriver::failPurchase(const std::string& productId, long storeErrorCode) {
    // The code is passed on unchecked. No purchase is recorded and no transaction id is used up,
    // so there is nothing to renew or refund afterwards.
    classicPurchase(productId, 1, SKPaymentTransactionStateFailed, std::nullopt, skError(storeErrorCode));
}

void StoreDriver::deferPurchase(const std::string& productId) {
    classicPurchase(productId, 1, SKPaymentTransactionStateDeferred, std::nullopt);
}

// Reports each recorded purchase that is not a consumable, in ascending order of original id, as
// one batch on the classic queue. Each report gets a new id and serial and links to the first
// sale's report. Returns how many were reported; with none, the queue is not called.
std::size_t StoreDriver::restorePurchases() {
    std::vector<SKPaymentTransactionRef> restored;
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        for (const auto& [id, purchase] : s.purchases) {
            if (purchase.latest.productType == ProductType::consumable()) continue;
            std::uint64_t newId = s.nextId++;
            restored.push_back(classicReport(purchase.latest.productID, purchase.classic->payment().quantity,
                                             SKPaymentTransactionStateRestored, s.nextSerial++, newId, std::nullopt, purchase.classic));
        }
    }
    if (!restored.empty()) SKPaymentQueue::defaultQueue().deliverUpdatedTransactions(restored);
    return restored.size();
}

// Marks the latest transaction of the purchase as revoked, whichever of its ids is given: after
// sale 1000 and renewal 1001, passing 1000 revokes 1001. Only the modern streams hear of it; the
// classic queue gets no report. Returns false for an unknown id.
bool StoreDriver::refund(std::uint64_t transactionId) {
    auto purchase = purchaseFor(transactionId);
    if (!purchase) return false;
    Transaction t = purchase->latest;
    t.revocationDate = Date::now();
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        s.purchases[t.originalID].latest = t;
    }
    publishTransaction(VerificationResult<Transaction>::verified(t));
    return true;
}

// Builds the renewal from a copy of the latest transaction, so product, type and original id carry
// over while id, dates and environment are set anew. Returns the new id, or none when the purchase
// is unknown.
std::optional<std::uint64_t> StoreDriver::renew(std::uint64_t originalId) {
    auto purchase = purchaseFor(originalId);
    if (!purchase) return std::nullopt;
    Transaction t = purchase->latest;
    std::uint64_t serial;
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        t.id = s.nextId++;
        serial = s.nextSerial++;
        t.environment = s.environment;
    }
    t.purchaseDate = Date::now();
    // The new period counts from now, not from the end of the previous one.
    t.expirationDate = t.purchaseDate.addingTimeInterval(periodSeconds(purchase->period));
    // The copy may come from a refunded transaction, whose revocation must not carry over to the
    // renewal.
    t.revocationDate.reset();
    auto classic = classicReport(t.productID, purchase->classic->payment().quantity, SKPaymentTransactionStatePurchased, serial, t.id,
                                 std::nullopt, purchase->classic);
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        s.purchases[t.originalID].latest = t;
        s.originalOf[t.id] = t.originalID;
        s.history.push_back(VerificationResult<Transaction>::verified(t));
    }
    SKPaymentQueue::defaultQueue().deliverUpdatedTransactions({classic});
    publishTransaction(VerificationResult<Transaction>::verified(t));
    // Has to follow the write to `latest` above, because `publishStatus` reads the purchase again
    // to attach its transaction.
    publishStatus(t.originalID, RenewalState::subscribed(), RenewalInfo{});
    return t.id;
}

// Sends a status only: the stored transaction and its expiry date stay as they were. The grace
// period, billing retry and auto-renew calls below work the same way.
bool StoreDriver::expire(std::uint64_t originalId, ExpirationReason reason) {
    RenewalInfo info;
    info.willAutoRenew = false;
    info.expirationReason = reason;
    return publishStatus(originalId, RenewalState::expired(), info);
}

bool StoreDriver::enterGracePeriod(std::uint64_t originalId) {
    RenewalInfo info;
    // The grace period ends 16 days from the call, 16 * 86400 = 1,382,400 seconds.
    info.gracePeriodExpirationDate = Date::now().addingTimeInterval(16 * 86400.0);
    return publishStatus(originalId, RenewalState::inGracePeriod(), info);
}

bool StoreDriver::enterBillingRetry(std::uint64_t originalId) {
    RenewalInfo info;
    info.isInBillingRetry = true;
    return publishStatus(originalId, RenewalState::inBillingRetryPeriod(), info);
}

// The state stays subscribed, since the current period still runs; only the renewal flag tells
// listeners of the change.
bool StoreDriver::cancelAutoRenew(std::uint64_t originalId) {
    RenewalInfo info;
    info.willAutoRenew = false;
    return publishStatus(originalId, RenewalState::subscribed(), info);
}

// Sends the transaction without recording a purchase, so `renew` and `refund` do not know its id.
// It still joins the updates replayed to new listeners.
void StoreDriver::deliverUnverifiedTransaction(const std::string& productId, VerificationError error) {
    Transaction t;
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        t.id = t.originalID = s.nextId++;
        t.environment = s.environment;
    }
    t.productID = productId;
    t.purchaseDate = t.originalPurchaseDate = Date::now();
    publishTransaction(VerificationResult<Transaction>::unverified(t, error));
}

// Builds the status itself because `publishStatus` wraps both parts as verified; here the
// transaction stays verified and only the renewal info fails.
bool StoreDriver::deliverStatusWithUnverifiedRenewalInfo(std::uint64_t originalId, VerificationError error) {
    auto purchase = purchaseFor(originalId);
    if (!purchase) return false;
    RenewalInfo info;
    info.originalTransactionID = purchase->latest.originalID;
    info.currentProductID = purchase->latest.productID;
    deliverStatusUpdate(SubscriptionStatus{RenewalState::subscribed(), VerificationResult<Transaction>::verified(purchase->latest),
                                           VerificationResult<RenewalInfo>::unverified(info, error)});
    return true;
}

// Changes nothing in the store's records; the modern streams hear nothing either.
void StoreDriver::revokeEntitlements(const std::vector<std::string>& productIdentifiers) {
    SKPaymentQueue::defaultQueue().deliverRevokedEntitlements(productIdentifiers);
}

// Only `history` shows the entry; no listener is told of it.
void StoreDriver::addHistoryEntry(VerificationResult<Transaction> entry) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.history.push_back(std::move(entry));
}

void StoreDriver::deliverClassicTransactions(const std::vector<SKPaymentTransactionRef>& transactions) {
    SKPaymentQueue::defaultQueue().deliverUpdatedTransactions(transactions);
}

// An update with an id already reported replaces the remembered form; a new id is appended.
void StoreDriver::deliverTransactionUpdate(VerificationResult<Transaction> update) { publishTransaction(update); }

// Statuses are not remembered, so a listener that subscribes later does not hear of this one.
void StoreDriver::deliverStatusUpdate(SubscriptionStatus status) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    publishLocked<SubscriptionStatus>(s, &Store::statusStreams, status);
}

// Read when a request is answered, not when it is taken, so a change during a hold still affects
// the held requests. An empty value clears the error.
void StoreDriver::setProductRequestError(std::optional<foundation::Error> error) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.requestError = std::move(error);
}

void StoreDriver::setOffline(bool offline) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.offline = offline;
}

// Counts requests as they are taken, held ones included, whether or not they are answered later.
std::size_t StoreDriver::productRequestCount() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return s.requestCount;
}

std::size_t StoreDriver::transactionListenerCount() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    // Terminated streams are skipped here because they stay in the list until something is
    // published.
    return static_cast<std::size_t>(std::count_if(s.transactionStreams.begin(), s.transactionStreams.end(),
                                                  [](const auto& c) { return !c.isTerminated(); }));
}

std::size_t StoreDriver::statusListenerCount() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return static_cast<std::size_t>(
        std::count_if(s.statusStreams.begin(), s.statusStreams.end(), [](const auto& c) { return !c.isTerminated(); }));
}

void StoreDriver::holdProductRequests() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.holdingRequests = true;
}

// Runs the held answers on the global queue, possibly side by side, and returns only after all of
// them have finished. With nothing held it returns at once.
void StoreDriver::releaseProductRequests() {
    std::vector<std::function<void()>> held;
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        // Cleared in the same locked step that takes the closures, so a request arriving now is
        // either in `held` or goes straight to the queue.
        s.holdingRequests = false;
        held.swap(s.heldAnswers);
    }
    dispatch::DispatchSemaphore answered;
    for (auto& answer : held) {
        // Captures the semaphore by reference, which is why the waits below must match the number
        // of queued closures.
        dispatch::DispatchQueue::global()->async([&answered, answer = std::move(answer)] {
            answer();
            answered.signal();
        });
    }
    // Moving the closures out left the vector's size unchanged, so there is one wait for each
    // signal.
    for (std::size_t i = 0; i < held.size(); ++i) answered.wait();
}

// Either keeps the closure for `releaseProductRequests` or queues it. The closure never runs
// inside this call's lock, which matters because answering a request locks the same mutex.
void StoreDriver::takeProductRequest(std::function<void()> answer) {
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        ++s.requestCount;
        if (s.holdingRequests) {
            s.heldAnswers.push_back(std::move(answer));
            return;
        }
    }
    dispatch::DispatchQueue::global()->async(std::move(answer));
}

// Being offline takes precedence over a set request error, and either one replaces the whole
// answer. Otherwise the entries follow the order of `identifiers`, and unknown ones are skipped
// without an error.
foundation::Result<std::vector<StoreDriver::ProductEntry>> StoreDriver::answerProductRequest(const std::vector<std::string>& identifiers) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    if (s.offline)
        return network::urlError(network::NSURLErrorNotConnectedToInternet, "The Internet connection appears to be offline.");
    if (s.requestError) return *s.requestError;
    std::vector<ProductEntry> found;
    for (const auto& id : identifiers)
        if (auto p = s.products.find(id); p != s.products.end()) found.push_back(p->second);
    return found;
}

Transaction::Stream StoreDriver::subscribeToTransactionUpdates() {
    auto [stream, continuation] = Transaction::Stream::make();
    auto& s = store();
    std::lock_guard lock(s.mutex);
    // Buffered ahead of any live update: those are published under this same lock.
    for (const auto& update : s.unfinished) continuation.yield(update);
    // Registered under the same lock as the replay, so no update falls between the two or arrives
    // twice.
    s.transactionStreams.push_back(continuation);
    return stream;
}

// Starts empty, unlike the transaction stream: the listener hears only statuses published after it
// was registered.
SubscriptionStatus::Stream StoreDriver::subscribeToStatusUpdates() {
    auto [stream, continuation] = SubscriptionStatus::Stream::make();
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.statusStreams.push_back(continuation);
    return stream;
}

// Returns a copy, so the caller can walk it without the lock while sales go on.
std::vector<VerificationResult<Transaction>> StoreDriver::history() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return s.history;
}

}  // namespace platform::store
