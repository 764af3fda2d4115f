#pragma once
// One report of a classic-store purchase in one state. The platform changes one object's state
// as a purchase moves on; the stand-in hands over a new immutable object per state, with the
// same `queueSerial`, so that a delivery already queued keeps the state it was made with.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/store/SKPayment.hpp"

namespace platform::store {

/// Raw values of the classic transaction states; any other raw value can arrive too.
enum SKPaymentTransactionState : long {
    SKPaymentTransactionStatePurchasing = 0,
    SKPaymentTransactionStatePurchased = 1,
    SKPaymentTransactionStateFailed = 2,
    SKPaymentTransactionStateRestored = 3,
    SKPaymentTransactionStateDeferred = 4,
};

class SKPaymentTransaction;
using SKPaymentTransactionRef = std::shared_ptr<const SKPaymentTransaction>;

class SKPaymentTransaction {
public:
    struct Fields {
        SKPayment payment;
        long transactionState = SKPaymentTransactionStatePurchasing;
        std::optional<foundation::Error> error;
        std::optional<foundation::Date> transactionDate;
        std::optional<std::string> transactionIdentifier;
        SKPaymentTransactionRef originalTransaction;
        /// The queue's identity of the purchase across its states (0: none).
        std::uint64_t queueSerial = 0;
    };

    static SKPaymentTransactionRef make(Fields fields);
    explicit SKPaymentTransaction(Fields fields) : fields_(std::move(fields)) {}
    /// Releases a long chain of originals link by link, never by recursion.
    ~SKPaymentTransaction();
    SKPaymentTransaction(const SKPaymentTransaction&) = delete;
    SKPaymentTransaction& operator=(const SKPaymentTransaction&) = delete;

    const SKPayment& payment() const { return fields_.payment; }
    long transactionState() const { return fields_.transactionState; }
    const std::optional<foundation::Error>& error() const { return fields_.error; }
    const std::optional<foundation::Date>& transactionDate() const { return fields_.transactionDate; }
    const std::optional<std::string>& transactionIdentifier() const { return fields_.transactionIdentifier; }
    const SKPaymentTransactionRef& originalTransaction() const { return fields_.originalTransaction; }
    std::uint64_t queueSerial() const { return fields_.queueSerial; }

private:
    Fields fields_;
};

}  // namespace platform::store
