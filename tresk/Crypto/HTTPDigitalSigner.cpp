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
    auto key = encryptionKeyProvider_ ? encryptionKeyProvider_(milliseconds) : nullptr;
    if (!key) return Outcome(SigningError(DigitalSignatureError::invalidEncryptionKey));
    std::string keyText = key->encryptionKey();
    auto publicId = key->publicId();
    if (!publicId) return Outcome(SigningError(DigitalSignatureError::invalidEncryptionKey));
    std::string body = platform::foundation::UTF8::repairing(*request.httpBody());
    if (keyText.empty()) return Outcome(SigningError(EncryptError::invalidSecretKey));
    std::string signature = encryptor_->hmac_encryptString(body, keyText);

    signedRequest.setValue(*publicId, "X-Ov-Signature-Version");
    signedRequest.setValue(signature, "X-Ov-Signature");
    signedRequest.setValue(std::to_string(static_cast<std::int64_t>(milliseconds)), "X-Ov-Timestamp");
    signedRequest.setValue(appNameProvider_ ? appNameProvider_() : std::string(), "X-Ov-Application");
    signedRequest.setValue("ios", "X-Ov-Platform");
    return Outcome(std::move(signedRequest));
}

}  // namespace tresk
