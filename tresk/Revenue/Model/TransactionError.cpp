/*
 * Folds the classic store's numeric error codes into a few kinds and names those kinds for
 * analytics. TransactionState does the folding when it builds a failed state, and StoreEvent later
 * sends the name as transaction_error.
 */
#include "tresk/Revenue/Model/TransactionError.hpp"

#include <array>

namespace tresk {

std::string analyticsValue(TransactionError error) {
    switch (error) {
        case TransactionError::unknown: return "unknown";
        case TransactionError::clientInvalid: return "clientInvalid";
        case TransactionError::paymentCancelled: return "paymentCancelled";
        case TransactionError::paymentInvalid: return "paymentInvalid";
        case TransactionError::paymentNotAllowed: return "paymentNotAllowed";
        case TransactionError::cloudServiceIssue: return "cloudServiceIssue";
        case TransactionError::privacyIssue: return "privacyIssue";
        case TransactionError::appIssue: return "appIssue";
    }
    return "unknown";
}

// The lookup goes by position alone, so the order of the table is its meaning: an entry inserted
// or dropped in the middle shifts every later code onto the wrong kind. New codes belong at the
// end, where the size check below picks them up.
TransactionError transactionErrorFromSKError(const platform::foundation::Error& error) {
    using E = TransactionError;
    // Index = store error code - 1.
    static constexpr std::array<E, 20> kByCode = {
        E::clientInvalid,      // 1 clientInvalid
        E::paymentCancelled,   // 2 paymentCancelled
        E::paymentInvalid,     // 3 paymentInvalid
        E::paymentNotAllowed,  // 4 paymentNotAllowed
        E::paymentInvalid,     // 5 storeProductNotAvailable
        E::cloudServiceIssue,  // 6 cloudServicePermissionDenied
        E::cloudServiceIssue,  // 7 cloudServiceNetworkConnectionFailed
        E::cloudServiceIssue,  // 8 cloudServiceRevoked
        E::privacyIssue,       // 9 privacyAcknowledgementRequired
        E::appIssue,           // 10 unauthorizedRequestData
        E::paymentInvalid,     // 11 invalidOfferIdentifier
        E::appIssue,           // 12 invalidSignature
        E::appIssue,           // 13 missingOfferParams
        E::paymentInvalid,     // 14 invalidOfferPrice
        E::paymentCancelled,   // 15 overlayCancelled
        E::appIssue,           // 16 overlayInvalidConfiguration
        E::paymentCancelled,   // 17 overlayTimeout
        E::clientInvalid,      // 18 ineligibleForOffer
        E::clientInvalid,      // 19 unsupportedPlatform
        E::appIssue,           // 20 overlayPresentedInBackgroundScene
    };
    // Must come before the subtraction and cast: code 0 would otherwise become -1 and then a huge
    // unsigned index, and 21 would read past the end.
    if (error.code < 1 || error.code > static_cast<long>(kByCode.size())) return E::unknown;
    // For example, code 15 reads index 14 and gives paymentCancelled, the same kind as code 2.
    return kByCode[static_cast<std::size_t>(error.code - 1)];
}

}  // namespace tresk
