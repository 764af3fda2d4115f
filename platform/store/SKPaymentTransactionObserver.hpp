#pragma once
// What the default payment queue tells its observers.
#include <string>
#include <vector>

#include "platform/store/SKPaymentTransaction.hpp"

namespace platform::store {

class SKPaymentQueue;

/// Thread: the main thread. Callback: none. Overlap: no (main thread).
class SKPaymentTransactionObserver {
public:
    virtual ~SKPaymentTransactionObserver() = default;
    /// Transactions that were added or changed state, in the store's order.
    virtual void paymentQueueUpdatedTransactions(SKPaymentQueue& queue, const std::vector<SKPaymentTransactionRef>& transactions) = 0;
    /// The user lost access to these products (family sharing ended, refund); optional.
    virtual void paymentQueueDidRevokeEntitlements(SKPaymentQueue& queue, const std::vector<std::string>& productIdentifiers) {
        (void)queue;
        (void)productIdentifiers;
    }
};

}  // namespace platform::store
