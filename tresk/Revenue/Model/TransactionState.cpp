/*
 * Derives the shared state from a classic transaction, from a modern transaction alone, or from a
 * modern transaction with its renewal info. The last is the most detailed and falls back on the
 * second when the renewal info settles nothing.
 */
#include "tresk/Revenue/Model/TransactionState.hpp"

#include "platform/store/SKError.hpp"

namespace tresk {
namespace {

namespace store = platform::store;

SubscriptionExpirationReason subscriptionExpirationReasonFrom(const store::ExpirationReason& reason) {
    if (reason == store::ExpirationReason::autoRenewDisabled()) return SubscriptionExpirationReason::autoRenewDisabled;
    if (reason == store::ExpirationReason::billingError()) return SubscriptionExpirationReason::billingError;
    if (reason == store::ExpirationReason::didNotConsentToPriceIncrease()) return SubscriptionExpirationReason::didNotConsentToPriceIncrease;
    if (reason == store::ExpirationReason::productUnavailable()) return SubscriptionExpirationReason::productUnavailable;
    return SubscriptionExpirationReason::unknown;
}

}  // namespace

TransactionState TransactionState::fromSKTransaction(const store::SKPaymentTransaction& transaction) {
    switch (transaction.transactionState()) {
        case store::SKPaymentTransactionStatePurchasing: return purchasing();
        case store::SKPaymentTransactionStatePurchased: return purchased();
        case store::SKPaymentTransactionStateFailed: {
            const auto& error = transaction.error();
            // Codes have meaning only within their domain, so the domain is checked before the
            // code is looked up; a missing or foreign error still gives a failed state, with kind
            // unknown.
            if (error && error->domain == store::kSKErrorDomain) return failed(transactionErrorFromSKError(*error));
            return failed(TransactionError::unknown);
        }
        case store::SKPaymentTransactionStateRestored: return restored();
        case store::SKPaymentTransactionStateDeferred: return deferred();
        default: return unknown();
    }
}

TransactionState TransactionState::fromTransaction(const store::Transaction& transaction) {
    // Revocation is tested first, so a refunded first purchase reads as refund and not as
    // purchased.
    if (transaction.revocationDate) return refund();
    if (transaction.purchaseDate == transaction.originalPurchaseDate) return purchased();
    return unknown();
}

TransactionState TransactionState::fromSubscriptionStatus(const store::Transaction& transaction, const store::RenewalInfo& renewalInfo,
                                                          const store::RenewalState&) {
    // The first match wins, so the order carries meaning: a subscription in billing retry that
    // also has an expiration reason reads as gracePeriod, not expired.
    if (renewalInfo.isInBillingRetry) return gracePeriod();
    if (renewalInfo.gracePeriodExpirationDate) return gracePeriod();
    if (renewalInfo.expirationReason) return expired(subscriptionExpirationReasonFrom(*renewalInfo.expirationReason));
    if (!renewalInfo.willAutoRenew) return cancel();
    // Differing dates alone do not make a renewal; without an expiration date the transaction goes
    // on to the general rule below.
    if (transaction.purchaseDate != transaction.originalPurchaseDate && transaction.expirationDate) return renewal();
    return fromTransaction(transaction);
}

// Each factor of 31 exceeds the payload's number of cases, so different states get different
// values: failed with paymentCancelled is 3, then 3 * 31 + 2 = 95, then 95 * 31 + 0 = 2945.
std::size_t TransactionState::hashValue() const {
    std::size_t h = static_cast<std::size_t>(case_);
    h = h * 31 + static_cast<std::size_t>(error_);
    h = h * 31 + static_cast<std::size_t>(reason_);
    return h;
}

}  // namespace tresk
