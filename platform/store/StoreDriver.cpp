#include "platform/store/StoreDriver.hpp"

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/network/URLError.hpp"
#include "platform/store/SKError.hpp"
#include "platform/store/SKPaymentQueue.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::store {
namespace {

using foundation::Date;

// What the store knows of one purchase: its latest modern transaction and its classic report.
struct Purchase {
    Transaction latest;
    SKPaymentTransactionRef classic;
    std::optional<SKProductSubscriptionPeriod> period;
};

struct Store {
    std::mutex mutex;
    std::map<std::string, StoreDriver::ProductEntry> products;
    AppStoreEnvironment environment = AppStoreEnvironment::production();
    std::uint64_t nextId = 1000;
    std::uint64_t nextSerial = 1;
    std::map<std::uint64_t, Purchase> purchases;  // by original id
    std::map<std::uint64_t, std::uint64_t> originalOf;  // every id to its original id
    std::vector<VerificationResult<Transaction>> history;
    std::vector<Transaction::Stream::Continuation> transactionStreams;
    std::vector<SubscriptionStatus::Stream::Continuation> statusStreams;
    std::optional<foundation::Error> requestError;
    bool offline = false;
    std::size_t requestCount = 0;
};

// Never destroyed: deliveries on other threads may still reach it at exit.
Store& store() {
    static auto* s = new Store;
    return *s;
}

const testing::ResetHook resetStore([] {
    std::vector<Transaction::Stream::Continuation> transactionStreams;
    std::vector<SubscriptionStatus::Stream::Continuation> statusStreams;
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
        s.requestError.reset();
        s.offline = false;
        s.requestCount = 0;
    }
    // Ends every listener of the run that is over.
    for (auto& c : transactionStreams) c.finish();
    for (auto& c : statusStreams) c.finish();
});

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

template <typename Element>
void publish(std::vector<typename AsyncStream<Element>::Continuation> Store::*streams, const Element& element) {
    std::vector<typename AsyncStream<Element>::Continuation> targets;
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        auto& list = s.*streams;
        std::erase_if(list, [](const auto& c) { return c.isTerminated(); });
        targets = list;
    }
    for (auto& c : targets) c.yield(element);
}

void publishTransaction(const VerificationResult<Transaction>& update) {
    publish<VerificationResult<Transaction>>(&Store::transactionStreams, update);
}

SKPaymentTransactionRef classicReport(const std::string& productId, long quantity, long state, std::uint64_t serial,
                                      std::optional<std::uint64_t> id, std::optional<foundation::Error> error = std::nullopt,
                                      SKPaymentTransactionRef original = nullptr) {
    SKPaymentTransaction::Fields f;
    f.payment.productIdentifier = productId;
    f.payment.quantity = quantity;
    f.transactionState = state;
    f.error = std::move(error);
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

void publishStatus(std::uint64_t originalId, RenewalState state, RenewalInfo info) {
    auto purchase = purchaseFor(originalId);
    if (!purchase) return;
    info.originalTransactionID = purchase->latest.originalID;
    info.currentProductID = purchase->latest.productID;
    StoreDriver::deliverStatusUpdate(
        SubscriptionStatus{state, VerificationResult<Transaction>::verified(purchase->latest), VerificationResult<RenewalInfo>::verified(info)});
}

}  // namespace

void StoreDriver::setProducts(std::vector<ProductEntry> products) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.products.clear();
    for (auto& p : products) s.products[p.identifier] = std::move(p);
}

void StoreDriver::setEnvironment(AppStoreEnvironment environment) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.environment = std::move(environment);
}

std::uint64_t StoreDriver::purchase(const std::string& productId, long quantity) {
    Transaction t;
    std::uint64_t serial;
    std::optional<SKProductSubscriptionPeriod> period;
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        t.id = t.originalID = s.nextId++;
        serial = s.nextSerial++;
        t.environment = s.environment;
        if (auto p = s.products.find(productId); p != s.products.end()) {
            t.productType = p->second.type;
            period = p->second.subscriptionPeriod;
        }
    }
    t.productID = productId;
    t.purchasedQuantity = quantity;
    t.purchaseDate = t.originalPurchaseDate = Date::now();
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
    queue.deliverUpdatedTransactions({classic});
    publishTransaction(VerificationResult<Transaction>::verified(t));
    return t.id;
}

void StoreDriver::failPurchase(const std::string& productId, long storeErrorCode) {
    classicPurchase(productId, 1, SKPaymentTransactionStateFailed, std::nullopt, skError(storeErrorCode));
}

void StoreDriver::deferPurchase(const std::string& productId) {
    classicPurchase(productId, 1, SKPaymentTransactionStateDeferred, std::nullopt);
}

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

void StoreDriver::refund(std::uint64_t transactionId) {
    auto purchase = purchaseFor(transactionId);
    if (!purchase) return;
    Transaction t = purchase->latest;
    t.revocationDate = Date::now();
    {
        auto& s = store();
        std::lock_guard lock(s.mutex);
        s.purchases[t.originalID].latest = t;
    }
    publishTransaction(VerificationResult<Transaction>::verified(t));
}

std::uint64_t StoreDriver::renew(std::uint64_t originalId) {
    auto purchase = purchaseFor(originalId);
    if (!purchase) return 0;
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
    t.expirationDate = t.purchaseDate.addingTimeInterval(periodSeconds(purchase->period));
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
    publishStatus(t.originalID, RenewalState::subscribed(), RenewalInfo{});
    return t.id;
}

void StoreDriver::expire(std::uint64_t originalId, ExpirationReason reason) {
    RenewalInfo info;
    info.willAutoRenew = false;
    info.expirationReason = reason;
    publishStatus(originalId, RenewalState::expired(), info);
}

void StoreDriver::enterGracePeriod(std::uint64_t originalId) {
    RenewalInfo info;
    info.gracePeriodExpirationDate = Date::now().addingTimeInterval(16 * 86400.0);
    publishStatus(originalId, RenewalState::inGracePeriod(), info);
}

void StoreDriver::enterBillingRetry(std::uint64_t originalId) {
    RenewalInfo info;
    info.isInBillingRetry = true;
    publishStatus(originalId, RenewalState::inBillingRetryPeriod(), info);
}

void StoreDriver::cancelAutoRenew(std::uint64_t originalId) {
    RenewalInfo info;
    info.willAutoRenew = false;
    publishStatus(originalId, RenewalState::subscribed(), info);
}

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

void StoreDriver::deliverStatusWithUnverifiedRenewalInfo(std::uint64_t originalId, VerificationError error) {
    auto purchase = purchaseFor(originalId);
    if (!purchase) return;
    RenewalInfo info;
    info.originalTransactionID = purchase->latest.originalID;
    info.currentProductID = purchase->latest.productID;
    deliverStatusUpdate(SubscriptionStatus{RenewalState::subscribed(), VerificationResult<Transaction>::verified(purchase->latest),
                                           VerificationResult<RenewalInfo>::unverified(info, error)});
}

void StoreDriver::revokeEntitlements(const std::vector<std::string>& productIdentifiers) {
    SKPaymentQueue::defaultQueue().deliverRevokedEntitlements(productIdentifiers);
}

void StoreDriver::addHistoryEntry(VerificationResult<Transaction> entry) {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.history.push_back(std::move(entry));
}

void StoreDriver::deliverClassicTransactions(const std::vector<SKPaymentTransactionRef>& transactions) {
    SKPaymentQueue::defaultQueue().deliverUpdatedTransactions(transactions);
}

void StoreDriver::deliverTransactionUpdate(VerificationResult<Transaction> update) { publishTransaction(update); }

void StoreDriver::deliverStatusUpdate(SubscriptionStatus status) { publish<SubscriptionStatus>(&Store::statusStreams, status); }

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

std::size_t StoreDriver::productRequestCount() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return s.requestCount;
}

std::size_t StoreDriver::transactionListenerCount() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return static_cast<std::size_t>(std::count_if(s.transactionStreams.begin(), s.transactionStreams.end(),
                                                  [](const auto& c) { return !c.isTerminated(); }));
}

std::size_t StoreDriver::statusListenerCount() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return static_cast<std::size_t>(
        std::count_if(s.statusStreams.begin(), s.statusStreams.end(), [](const auto& c) { return !c.isTerminated(); }));
}

void StoreDriver::countProductRequest() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    ++s.requestCount;
}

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
    s.transactionStreams.push_back(continuation);
    return stream;
}

SubscriptionStatus::Stream StoreDriver::subscribeToStatusUpdates() {
    auto [stream, continuation] = SubscriptionStatus::Stream::make();
    auto& s = store();
    std::lock_guard lock(s.mutex);
    s.statusStreams.push_back(continuation);
    return stream;
}

std::vector<VerificationResult<Transaction>> StoreDriver::history() {
    auto& s = store();
    std::lock_guard lock(s.mutex);
    return s.history;
}

}  // namespace platform::store
