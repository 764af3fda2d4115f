#pragma once
// Why a subscription expired.
#include <string>

namespace tresk {

enum class SubscriptionExpirationReason {
    unknown,
    autoRenewDisabled,
    billingError,
    didNotConsentToPriceIncrease,
    productUnavailable,
};

/// The case name ("billingError").
std::string analyticsValue(SubscriptionExpirationReason reason);

}  // namespace tresk
