#pragma once
// A signed value of the modern store: verified, or unverified with the reason the check failed.
#include <optional>

namespace platform::store {

enum class VerificationError {
    revokedCertificate,
    invalidCertificateChain,
    invalidDeviceVerification,
    invalidEncoding,
    invalidSignature,
    missingRequiredProperties,
};

template <typename T>
struct VerificationResult {
    T payload;
    /// None when the value verified.
    std::optional<VerificationError> failure;

    static VerificationResult verified(T value) { return VerificationResult{std::move(value), std::nullopt}; }
    static VerificationResult unverified(T value, VerificationError error) { return VerificationResult{std::move(value), error}; }
    bool isVerified() const { return !failure; }
};

}  // namespace platform::store
