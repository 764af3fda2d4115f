#pragma once
// Why a payment failed, folded from the classic store's error codes into a few kinds.
#include <string>

#include "platform/foundation/Error.hpp"

namespace tresk {

enum class TransactionError {
    unknown,
    clientInvalid,
    paymentCancelled,
    paymentInvalid,
    paymentNotAllowed,
    cloudServiceIssue,
    privacyIssue,
    appIssue,
};

/// The case name ("paymentCancelled").
std::string analyticsValue(TransactionError error);
/// The kind of a store error by its code (1 to 20); every other code is `unknown`. The caller
/// has checked that the error is of the store's domain.
TransactionError transactionErrorFromSKError(const platform::foundation::Error& error);

}  // namespace tresk
