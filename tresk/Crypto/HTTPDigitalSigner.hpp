#pragma once
// Signs one request: derives the key for the request's millisecond, signs the body text with it
// and sets the five signature headers. Runs on the caller's thread; holds nothing shared.
#include <functional>
#include <memory>

#include "tresk/Crypto/DigitalSigning.hpp"
#include "tresk/Crypto/EncryptionKey.hpp"
#include "tresk/Crypto/Encryptor.hpp"

namespace tresk {

class HTTPDigitalSigner final : public DigitalSigning {
public:
    /// Takes the time in milliseconds.
    using KeyProvider = std::function<std::shared_ptr<EncryptionKey>(double)>;
    using AppNameProvider = std::function<std::string()>;

    HTTPDigitalSigner(std::shared_ptr<Encryptor> encryptor, KeyProvider encryptionKeyProvider, AppNameProvider appNameProvider)
        : encryptor_(std::move(encryptor)),
          encryptionKeyProvider_(std::move(encryptionKeyProvider)),
          appNameProvider_(std::move(appNameProvider)) {}

    platform::foundation::Result<platform::network::URLRequest, SigningError> addDigitalSignatureTo(
        const platform::network::URLRequest& request, double timestamp) const override;

private:
    std::shared_ptr<Encryptor> encryptor_;
    KeyProvider encryptionKeyProvider_;
    AppNameProvider appNameProvider_;
};

}  // namespace tresk
