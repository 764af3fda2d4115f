#pragma once
// The state of an auto-renewable subscription in the modern store, with its renewal information,
// and the store's stream of status changes.
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/store/AsyncStream.hpp"
#include "platform/store/Transaction.hpp"
#include "platform/store/VerificationResult.hpp"

namespace platform::store {

/// Why a subscription ended. Open-ended, as the platform's is.
struct ExpirationReason {
    int rawValue = 0;

    static ExpirationReason autoRenewDisabled() { return {1}; }
    static ExpirationReason billingError() { return {2}; }
    static ExpirationReason didNotConsentToPriceIncrease() { return {3}; }
    static ExpirationReason productUnavailable() { return {4}; }
    static ExpirationReason unknown() { return {5}; }

    bool operator==(const ExpirationReason&) const = default;
};

/// Open-ended, as the platform's is.
struct RenewalState {
    int rawValue = 0;

    static RenewalState subscribed() { return {1}; }
    static RenewalState expired() { return {2}; }
    static RenewalState inBillingRetryPeriod() { return {3}; }
    static RenewalState inGracePeriod() { return {4}; }
    static RenewalState revoked() { return {5}; }

    bool operator==(const RenewalState&) const = default;
};

struct RenewalInfo {
    std::uint64_t originalTransactionID = 0;
    std::string currentProductID;
    bool willAutoRenew = true;
    bool isInBillingRetry = false;
    std::optional<foundation::Date> gracePeriodExpirationDate;
    std::optional<ExpirationReason> expirationReason;
};

struct SubscriptionStatus {
    RenewalState state = RenewalState::subscribed();
    VerificationResult<Transaction> transaction;
    VerificationResult<RenewalInfo> renewalInfo;

    using Stream = AsyncStream<SubscriptionStatus>;
    /// A new stream of the status changes from now on.
    static Stream updates();
};

}  // namespace platform::store
