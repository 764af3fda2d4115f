#pragma once
// The one state vocabulary of transactions from both store interfaces, with the rules that map
// each interface's own states onto it. Failed carries why; expired carries the reason.
#include <cstddef>

#include "platform/store/SKPaymentTransaction.hpp"
#include "platform/store/SubscriptionStatus.hpp"
#include "platform/store/Transaction.hpp"
#include "tresk/Revenue/Model/SubscriptionExpirationReason.hpp"
#include "tresk/Revenue/Model/TransactionError.hpp"

namespace tresk {

class TransactionState {
public:
    enum class Case {
        unknown,
        purchasing,
        purchased,
        failed,
        restored,
        deferred,
        refund,
        gracePeriod,
        renewal,
        cancel,
        expired,
        unfinished,
    };

    static TransactionState unknown() { return TransactionState(Case::unknown); }
    static TransactionState purchasing() { return TransactionState(Case::purchasing); }
    static TransactionState purchased() { return TransactionState(Case::purchased); }
    static TransactionState failed(TransactionError error) {
        TransactionState s(Case::failed);
        s.error_ = error;
        return s;
    }
    static TransactionState restored() { return TransactionState(Case::restored); }
    static TransactionState deferred() { return TransactionState(Case::deferred); }
    static TransactionState refund() { return TransactionState(Case::refund); }
    static TransactionState gracePeriod() { return TransactionState(Case::gracePeriod); }
    static TransactionState renewal() { return TransactionState(Case::renewal); }
    static TransactionState cancel() { return TransactionState(Case::cancel); }
    static TransactionState expired(SubscriptionExpirationReason reason) {
        TransactionState s(Case::expired);
        s.reason_ = reason;
        return s;
    }
    static TransactionState unfinished() { return TransactionState(Case::unfinished); }

    /// The classic state: the five known raw states, a failure's kind only when its error is of
    /// the store's domain, `unknown` for any other raw state.
    static TransactionState fromSKTransaction(const platform::store::SKPaymentTransaction& transaction);
    /// The state a modern transaction shows by itself: revoked is `refund`, a first purchase
    /// (purchase date equal to the original's) is `purchased`, anything else `unknown`.
    static TransactionState fromTransaction(const platform::store::Transaction& transaction);
    /// The state of a subscription status; the renewal state itself is not consulted.
    static TransactionState fromSubscriptionStatus(const platform::store::Transaction& transaction,
                                                   const platform::store::RenewalInfo& renewalInfo,
                                                   const platform::store::RenewalState& renewalState);

    Case kind() const { return case_; }
    /// Meaningful for `failed` only.
    TransactionError error() const { return error_; }
    /// Meaningful for `expired` only.
    SubscriptionExpirationReason expirationReason() const { return reason_; }

    /// Same case and, for failed and expired, the same payload.
    bool operator==(const TransactionState&) const = default;
    std::size_t hashValue() const;

    struct Hash {
        std::size_t operator()(const TransactionState& state) const { return state.hashValue(); }
    };

private:
    explicit TransactionState(Case c) : case_(c) {}

    Case case_ = Case::unknown;
    // Payloads stay at their first case unless the state carries them, so `==` compares them all.
    TransactionError error_ = TransactionError::unknown;
    SubscriptionExpirationReason reason_ = SubscriptionExpirationReason::unknown;
};

}  // namespace tresk
