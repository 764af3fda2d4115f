/*
 * Bridges the classic payment queue to one callback. Each batch of updates is converted element by
 * element and filtered by state before `didTransaction_` gets it. `start` and `stop` are
 * idempotent: `isStarted_` makes a repeated call return before it reaches the queue.
 */
#include "tresk/Revenue/StoreKit/StoreTransactionsObserver.hpp"

#include "platform/store/SKPaymentQueue.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

using platform::store::SKPaymentQueue;

namespace {

// Only the listed states pass. A case added to the enum later falls to the default and is dropped
// until it is listed here.
bool isHandedOver(TransactionState::Case state) {
    using Case = TransactionState::Case;
    switch (state) {
        case Case::failed:
        case Case::purchasing:
        case Case::purchased:
        case Case::restored:
        case Case::deferred: return true;
        default: return false;
    }
}

}  // namespace

std::shared_ptr<StoreTransactionsObserver> StoreTransactionsObserver::make(bool shouldFinish, DidTransaction didTransaction) {
    return std::make_shared<StoreTransactionsObserver>(shouldFinish, std::move(didTransaction));
}

StoreTransactionsObserver::StoreTransactionsObserver(bool shouldFinish, DidTransaction didTransaction)
    : shouldFinish_(shouldFinish), didTransaction_(std::move(didTransaction)) {}

// During destruction `weak_from_this` can no longer be locked, which is why `stop` identifies the
// observer to the queue by its raw pointer.
StoreTransactionsObserver::~StoreTransactionsObserver() { stop(); }

bool StoreTransactionsObserver::isStarted() const {
    std::lock_guard lock(mutex_);
    return isStarted_;
}

void StoreTransactionsObserver::start() {
    auto self = weak_from_this().lock();
    if (!self) return;  // the queue holds observers weakly, so only a shared one can register
    std::lock_guard lock(mutex_);
    if (isStarted_) return;
    isStarted_ = true;
    SKPaymentQueue::defaultQueue().addTransactionObserver(self);
}

void StoreTransactionsObserver::stop() {
    std::lock_guard lock(mutex_);
    // The destructor's call after an explicit `stop` ends here, so each registration is removed
    // once.
    if (!isStarted_) return;
    isStarted_ = false;
    SKPaymentQueue::defaultQueue().removeTransactionObserver(this);
}

void StoreTransactionsObserver::paymentQueueUpdatedTransactions(SKPaymentQueue&,
                                                                const std::vector<platform::store::SKPaymentTransactionRef>& transactions) {
    // No lock is taken in this loop, so `didTransaction_` may call `start` or `stop`. The loop
    // does not look at `isStarted_`: after a `stop` from the callback, the rest of the batch is
    // still handed over.
    for (const auto& transaction : transactions) {
        if (!transaction) continue;
        auto converted = StorePaymentTransaction::fromSKTransaction(*transaction);
        // Only `unknown` can come from the classic queue besides the five; it is dropped quietly.
        if (!isHandedOver(converted->transactionState().kind())) continue;
        if (didTransaction_) didTransaction_(converted);
    }
}

// The revocation is only logged; the product identifiers are not used and `didTransaction_` is not
// called.
void StoreTransactionsObserver::paymentQueueDidRevokeEntitlements(SKPaymentQueue&, const std::vector<std::string>&) {
    ovsLog("paymentQueue(_:didRevokeEntitlementsForProductIdentifiers:)", MessageLoggingLevel::debug);
}

}  // namespace tresk
