#pragma once
// One revenue event: the transaction's state picks its name, and the product and transaction
// give its parameters, each in its own kind (text, unsigned quantity, Boolean, milliseconds).
#include <string>

#include "platform/foundation/Value.hpp"
#include "tresk/Revenue/Model/StorePaymentTransaction.hpp"
#include "tresk/Revenue/Model/StoreProduct.hpp"

namespace tresk {

struct StoreEvent {
    struct EventType {
        enum class Case {
            paymentStart,
            paymentSuccess,
            paymentError,
            purchaseRestored,
            purchaseDeferred,
            purchaseRefund,
            subscriptionRenewal,
            subscriptionCancel,
            subscriptionInGracePeriod,
            subscriptionExpired,
            transactionUnknown,
            transactionUnfinished,
        };
        Case kind = Case::transactionUnknown;
        /// Carried by `paymentError` only.
        TransactionError error = TransactionError::unknown;
        /// Carried by `subscriptionExpired` only.
        SubscriptionExpirationReason reason = SubscriptionExpirationReason::unknown;

        /// The event type of a transaction in that state, payload carried over.
        static EventType forState(const TransactionState& state);
        /// "ov_revenue_" and the type's suffix.
        std::string name() const;

        bool operator==(const EventType&) const = default;
    };

    EventType eventType;
    StorePaymentTransactionRef transaction;
    StoreProduct product;

    platform::foundation::Dictionary analyticsContextData() const;
    /// eventType = NAME ["key" : "value", ...], keys in descending order.
    std::string debugDescription() const;

private:
    void addTransactionsInfo(platform::foundation::Dictionary& data) const;
};

}  // namespace tresk
