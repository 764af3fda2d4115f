#pragma once
// Where the store manager hands each transaction that passed its duplicate filter, with its
// product.
#include <functional>

#include "tresk/Revenue/Model/StorePaymentTransaction.hpp"
#include "tresk/Revenue/Model/StoreProduct.hpp"

namespace tresk {

/// Thread: the revenue-tracking queue. Callback: inline, before the call returns. Overlap: no (serial).
class StoreEventsLogger {
public:
    virtual ~StoreEventsLogger() = default;
    /// `completion` (may be empty) runs once before this returns: true when an event was sent.
    virtual void logTransaction(const StorePaymentTransactionRef& transaction, const StoreProduct& product,
                                const std::function<void(bool)>& completion) = 0;
};

}  // namespace tresk
