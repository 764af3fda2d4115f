#pragma once
// Listens to the modern store's transaction updates and subscription-status updates while
// started, and hands every verified element to `didTransaction` on the listener's thread (two
// listeners may call it at once). Unverified elements are logged and skipped; the purchase
// history is only logged. Each listener holds the observer weakly. Start and stop may come from
// any thread, and the observer may be destroyed off the caller's queue, inside its own callback
// included: stopping cancels the listeners and never waits for them.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/store/Task.hpp"
#include "tresk/Revenue/Model/StorePaymentTransaction.hpp"
#include "tresk/Revenue/StoreTransactionsObserving.hpp"

namespace tresk {

class Store2TransactionsObserver final : public StoreTransactionsObserving,
                                         public std::enable_shared_from_this<Store2TransactionsObserver> {
public:
    using DidTransaction = std::function<void(const StorePaymentTransactionRef&)>;

    static std::shared_ptr<Store2TransactionsObserver> make(bool shouldFinish, DidTransaction didTransaction);
    Store2TransactionsObserver(bool shouldFinish, DidTransaction didTransaction);
    /// Cancels the listeners if started.
    ~Store2TransactionsObserver() override;

    bool shouldFinish() const { return shouldFinish_; }
    bool isStarted() const override;
    void start() override;
    void stop() override;
    /// Reads the purchase history once in a task of its own and logs it; returns at once.
    void _loadPurchasesHistory();

private:
    void listenForTransactions(const platform::store::CancellationTokenRef& token);
    void listenForStatusUpdates(const platform::store::CancellationTokenRef& token);

    const bool shouldFinish_;  // kept as given; this observer never finishes a transaction
    const DidTransaction didTransaction_;
    mutable std::mutex mutex_;  // guards the flag and the task slots, never held while cancelling
    bool isStarted_ = false;
    platform::store::Task transactionsTask_;
    platform::store::Task statusesTask_;
};

}  // namespace tresk
