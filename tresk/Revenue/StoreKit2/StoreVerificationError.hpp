#pragma once
// Why the modern store could not verify a signed value, as this library logs it.
#include <string_view>

#include "platform/store/VerificationResult.hpp"

namespace tresk {

enum class StoreVerificationError {
    generalReason,
    revokedCertificate,
    invalidCertificateChain,
    invalidDeviceVerification,
    invalidEncoding,
    invalidSignature,
    missingRequiredProperties,
};

StoreVerificationError storeVerificationError(platform::store::VerificationError failure);
/// The case name.
std::string_view description(StoreVerificationError error);

}  // namespace tresk
