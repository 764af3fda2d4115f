/*
 * Translates the platform's verification failures into this module's own error values, and those
 * into fixed names for log lines. Neither switch has a default, so a compiler that warns about
 * unhandled enum values can point out an addition; the return after each switch covers a value
 * that matches no case.
 */
#include "tresk/Revenue/StoreKit2/StoreVerificationError.hpp"

namespace tresk {

// Each listed failure maps to the value of the same name. For example, `revokedCertificate` stays
// `revokedCertificate`, and the transactions observer logs it as "error revokedCertificate".
StoreVerificationError storeVerificationError(platform::store::VerificationError failure) {
    using platform::store::VerificationError;
    switch (failure) {
        case VerificationError::revokedCertificate: return StoreVerificationError::revokedCertificate;
        case VerificationError::invalidCertificateChain: return StoreVerificationError::invalidCertificateChain;
        case VerificationError::invalidDeviceVerification: return StoreVerificationError::invalidDeviceVerification;
        case VerificationError::invalidEncoding: return StoreVerificationError::invalidEncoding;
        case VerificationError::invalidSignature: return StoreVerificationError::invalidSignature;
        case VerificationError::missingRequiredProperties: return StoreVerificationError::missingRequiredProperties;
    }
    // `generalReason` is produced only here, for a failure outside the listed ones.
    return StoreVerificationError::generalReason;
}

// The views point at string literals, so they stay valid for the whole run and callers need not
// copy them.
std::string_view description(StoreVerificationError error) {
    switch (error) {
        case StoreVerificationError::generalReason: return "generalReason";
        case StoreVerificationError::revokedCertificate: return "revokedCertificate";
        case StoreVerificationError::invalidCertificateChain: return "invalidCertificateChain";
        case StoreVerificationError::invalidDeviceVerification: return "invalidDeviceVerification";
        case StoreVerificationError::invalidEncoding: return "invalidEncoding";
        case StoreVerificationError::invalidSignature: return "invalidSignature";
        case StoreVerificationError::missingRequiredProperties: return "missingRequiredProperties";
    }
    return "generalReason";
}

}  // namespace tresk
