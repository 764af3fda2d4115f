#include "tresk/Crypto/HTTPDigitalSigner.hpp"

#include <cmath>
#include <cstdint>

#include "platform/foundation/UTF8.hpp"

namespace tresk {

using platform::network::URLRequest;
using Outcome = platform::foundation::Result<URLRequest, SigningError>;

Outcome HTTPDigitalSigner::addDigitalSignatureTo(const URLRequest& request, double timestamp) const {
    if (!request.httpBody()) return Outcome(SigningError(DigitalSignatureError::invalidRequest));
    URLRequest signedRequest = request;
    double milliseconds = std::floor(timestamp * 1000.0);
    // The timestamp header needs the millisecond as a 64-bit integer; a time outside that range
    // (or not finite) has no key, as for the phased key, whatever the key provider would answer.
    if (!std::isfinite(milliseconds) || milliseconds < -9.2e18 || milliseconds > 9.2e18)
        return Outcome(SigningError(DigitalSignatureError::invalidEncryptionKey));
    auto key = encryptionKeyProvider_ ? encryptionKeyProvider_(milliseconds) : nullptr;
    if (!key) return Outcome(SigningError(DigitalSignatureError::invalidEncryptionKey));
    std::string keyText = key->encryptionKey();
    auto publicId = key->publicId();
    if (!publicId) return Outcome(SigningError(DigitalSignatureError::invalidEncryptionKey));
    if (keyText.empty()) return Outcome(SigningError(EncryptError::invalidSecretKey));
    // The body is signed as text; well-formed UTF-8 (every body the library writes) is that
    // text already, so only other bytes are copied, repaired.
    const auto& bytes = *request.httpBody();
    std::string repaired;
    std::string_view body(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!platform::foundation::UTF8::isValid(bytes)) {
        repaired = platform::foundation::UTF8::repairing(bytes);
        body = repaired;
    }
    std::string signature = encryptor_->hmac_encryptString(body, keyText);

    signedRequest.setValue(*publicId, "X-Ov-Signature-Version");
    signedRequest.setValue(signature, "X-Ov-Signature");
    signedRequest.setValue(std::to_string(static_cast<std::int64_t>(milliseconds)), "X-Ov-Timestamp");
    signedRequest.setValue(appNameProvider_ ? appNameProvider_() : std::string(), "X-Ov-Application");
    signedRequest.setValue("ios", "X-Ov-Platform");
    return Outcome(std::move(signedRequest));
}

}  // namespace tresk
