/*
 * Gives each expiration reason the text that StoreEvent sends as expiration_reason, so editing a
 * string here changes reported data even though the enumerator stays the same.
 */
#include "tresk/Revenue/Model/SubscriptionExpirationReason.hpp"

namespace tresk {

std::string analyticsValue(SubscriptionExpirationReason reason) {
    switch (reason) {
        case SubscriptionExpirationReason::unknown: return "unknown";
        case SubscriptionExpirationReason::autoRenewDisabled: return "autoRenewDisabled";
        case SubscriptionExpirationReason::billingError: return "billingError";
        case SubscriptionExpirationReason::didNotConsentToPriceIncrease: return "didNotConsentToPriceIncrease";
        case SubscriptionExpirationReason::productUnavailable: return "productUnavailable";
    }
    return "unknown";
}

}  // namespace tresk
