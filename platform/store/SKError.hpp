/*
 * Gives store errors one domain string and a fixed set of numbers, which `skError` joins with a
 * description into a `foundation::Error`. The constant and the function are inline, so several
 * sources can include the header without clashing definitions.
 */
#pragma once
// The classic store's error domain and codes.
#include "platform/foundation/Error.hpp"

namespace platform::store {

inline constexpr const char* kSKErrorDomain = "SKErrorDomain";

// Unscoped over `long`, so a code converts to `skError`'s parameter without a cast.
enum SKErrorCode : long {
    SKErrorUnknown = 0,
    SKErrorClientInvalid = 1,
    SKErrorPaymentCancelled = 2,
    SKErrorPaymentInvalid = 3,
    SKErrorPaymentNotAllowed = 4,
    SKErrorStoreProductNotAvailable = 5,
    SKErrorCloudServicePermissionDenied = 6,
    SKErrorCloudServiceNetworkConnectionFailed = 7,
    SKErrorCloudServiceRevoked = 8,
    SKErrorPrivacyAcknowledgementRequired = 9,
    SKErrorUnauthorizedRequestData = 10,
    SKErrorInvalidOfferIdentifier = 11,
    SKErrorInvalidSignature = 12,
    SKErrorMissingOfferParams = 13,
    SKErrorInvalidOfferPrice = 14,
    SKErrorOverlayCancelled = 15,
    SKErrorOverlayInvalidConfiguration = 16,
    SKErrorOverlayTimeout = 17,
    SKErrorIneligibleForOffer = 18,
    SKErrorUnsupportedPlatform = 19,
    SKErrorOverlayPresentedInBackgroundScene = 20,
};

// Does not check `code` against the enum; a number outside it passes through unchanged.
inline foundation::Error skError(long code, std::string description = "store error") {
    return foundation::Error::make(kSKErrorDomain, code, std::move(description));
}

}  // namespace platform::store
