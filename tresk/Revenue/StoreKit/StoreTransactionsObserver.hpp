#pragma once
// Observes the classic store's default payment queue while started and hands every transaction
// in an accepted state to `didTransaction`, synchronously on the thread the queue calls from
// (the main queue). It finishes no transaction. Start and stop may come from any thread, and the
// observer may be destroyed inside its own callback.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/store/SKPaymentTransactionObserver.hpp"
#include "tresk/Revenue/Model/StorePaymentTransaction.hpp"
#include "tresk/Revenue/StoreTransactionsObserving.hpp"

namespace tresk {

class StoreTransactionsObserver final : public StoreTransactionsObserving,
                                        public platform::store::SKPaymentTransactionObserver,
                                        public std::enable_shared_from_this<StoreTransactionsObserver> {
public:
    using DidTransaction = std::function<void(const StorePaymentTransactionRef&)>;

    static std::shared_ptr<StoreTransactionsObserver> make(bool shouldFinish, DidTransaction didTransaction);
    StoreTransactionsObserver(bool shouldFinish, DidTransaction didTransaction);
    /// Leaves the payment queue if started.
    ~StoreTransactionsObserver() override;

    bool shouldFinish() const { return shouldFinish_; }
    bool isStarted() const override;
    void start() override;
    void stop() override;

    void paymentQueueUpdatedTransactions(platform::store::SKPaymentQueue& queue,
                                         const std::vector<platform::store::SKPaymentTransactionRef>& transactions) override;
    void paymentQueueDidRevokeEntitlements(platform::store::SKPaymentQueue& queue, const std::vector<std::string>& productIdentifiers) override;

private:
    const bool shouldFinish_;  // kept as given; this observer never finishes a transaction
    const DidTransaction didTransaction_;
    // Held across registering and leaving, so the flag and the registration always agree.
    mutable std::mutex mutex_;
    bool isStarted_ = false;
};

}  // namespace tresk
