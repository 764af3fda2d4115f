#pragma once
// One purchase as either store interface reported it, in one state: immutable once built and
// shared between the observer's thread, the revenue queue and the debug recorder. Equality and
// the hash value cover every field, the original transaction included; they decide what the
// store manager treats as a duplicate.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/store/SKPaymentTransaction.hpp"
#include "platform/store/Transaction.hpp"
#include "tresk/Revenue/Model/StorePayment.hpp"
#include "tresk/Revenue/Model/TransactionEnvironment.hpp"
#include "tresk/Revenue/Model/TransactionSource.hpp"
#include "tresk/Revenue/Model/TransactionState.hpp"

namespace tresk {

class StorePaymentTransaction;
using StorePaymentTransactionRef = std::shared_ptr<const StorePaymentTransaction>;

class StorePaymentTransaction {
public:
    using TransactionState = tresk::TransactionState;
    using TransactionSource = tresk::TransactionSource;
    using TransactionEnvironment = tresk::TransactionEnvironment;
    using TransactionError = tresk::TransactionError;
    using SubscriptionExpirationReason = tresk::SubscriptionExpirationReason;

    static StorePaymentTransactionRef make(StorePayment payment, TransactionState transactionState,
                                           std::optional<platform::foundation::Date> transactionDate,
                                           std::optional<std::string> transactionIdentifier, StorePaymentTransactionRef original,
                                           TransactionSource source, std::optional<TransactionEnvironment> environment);

    /// From a classic transaction, with its chain of originals (built without recursion).
    static StorePaymentTransactionRef fromSKTransaction(const platform::store::SKPaymentTransaction& transaction);
    /// From a verified modern transaction. With no requested state the state is the derived one;
    /// a requested `unfinished` gives the derived state unless that is `unknown`; any other
    /// requested state is kept. The original is the first purchase: quantity 0, state `unknown`.
    /// The environment is known from system version 16 on.
    static StorePaymentTransactionRef fromTransaction(const platform::store::Transaction& transaction,
                                                      std::optional<TransactionState> requestedState);

    StorePaymentTransaction(StorePayment payment, TransactionState transactionState, std::optional<platform::foundation::Date> transactionDate,
                            std::optional<std::string> transactionIdentifier, StorePaymentTransactionRef original, TransactionSource source,
                            std::optional<TransactionEnvironment> environment);
    /// Releases a long chain of originals link by link, never by recursion.
    ~StorePaymentTransaction();
    StorePaymentTransaction(const StorePaymentTransaction&) = delete;
    StorePaymentTransaction& operator=(const StorePaymentTransaction&) = delete;

    const StorePayment& payment() const { return payment_; }
    const TransactionState& transactionState() const { return transactionState_; }
    const std::optional<platform::foundation::Date>& transactionDate() const { return transactionDate_; }
    const std::optional<std::string>& transactionIdentifier() const { return transactionIdentifier_; }
    const StorePaymentTransactionRef& original() const { return original_; }
    TransactionSource source() const { return source_; }
    const std::optional<TransactionEnvironment>& environment() const { return environment_; }

    /// Equal in every field, originals compared the same way down the chain.
    friend bool operator==(const StorePaymentTransaction& a, const StorePaymentTransaction& b);
    /// Stable while the process lives (the hasher is seeded once per process); never stored.
    long hashValue() const;

private:
    bool sameOwnFields(const StorePaymentTransaction& other) const;

    StorePayment payment_;
    TransactionState transactionState_;
    std::optional<platform::foundation::Date> transactionDate_;
    std::optional<std::string> transactionIdentifier_;
    StorePaymentTransactionRef original_;  // detached only by the destructor's walk
    TransactionSource source_;
    std::optional<TransactionEnvironment> environment_;
};

}  // namespace tresk
