/*
 * Signs a request with a key derived from the compound secret, and returns the request unchanged
 * when no base key can be made or signing fails. The secret is parsed on each call, and the signer
 * receives the current time together with a factory that makes the phased key.
 */
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"

#include <memory>

#include "platform/foundation/Date.hpp"
#include "tresk/Crypto/HMACEncryptor.hpp"
#include "tresk/Crypto/HTTPDigitalSigner.hpp"
#include "tresk/Crypto/PhasedEncryptionKey.hpp"
#include "tresk/Crypto/TreskEncryptionKey.hpp"

namespace tresk {

DigitalSignatureBuilder::DigitalSignatureBuilder() : appNameProvider_([] { return std::string(); }) {}

DigitalSignatureBuilder::DigitalSignatureBuilder(std::string secretKey, std::function<std::string()> appNamePrivider)
    : secretKey_(std::move(secretKey)), appNameProvider_(std::move(appNamePrivider)) {}

platform::network::URLRequest DigitalSignatureBuilder::transformRequest(const platform::network::URLRequest& request) const {
    auto base = TreskEncryptionKey::fromCompoundKey(secretKey_);
    if (!base) return request;
    auto encryptor = std::make_shared<HMACEncryptor>();
    // The factory shares ownership of the encryptor and holds its own copy of the base key, so it
    // refers to no local of this call.
    HTTPDigitalSigner signer(
        encryptor,
        [encryptor, base = *base](double milliseconds) -> std::shared_ptr<EncryptionKey> {
            auto key = PhasedEncryptionKey::make(*encryptor, base, milliseconds);
            // A failed derivation reaches the signer as a null key.
            if (!key) return nullptr;
            return std::make_shared<PhasedEncryptionKey>(std::move(*key));
        },
        appNameProvider_);
    auto result = signer.addDigitalSignatureTo(request, platform::foundation::Date::now().timeIntervalSince1970);
    return result ? std::move(result).value() : request;
}

}  // namespace tresk
