#pragma once
// The per-request key: the HMAC of the millisecond time under the base key, kept as its hex text.
#include <optional>
#include <string>

#include "tresk/Crypto/EncryptionKey.hpp"
#include "tresk/Crypto/Encryptor.hpp"

namespace tresk {

class PhasedEncryptionKey final : public EncryptionKey {
public:
    /// No key when the base key text is empty or the time is not a whole 64-bit millisecond count.
    static std::optional<PhasedEncryptionKey> make(const Encryptor& encryptor, const EncryptionKey& keyProvider,
                                                   double timestamp);

    std::string encryptionKey() const override { return encryptionKey_; }
    std::optional<std::string> publicId() const override { return publicId_; }

private:
    PhasedEncryptionKey(std::string key, std::optional<std::string> publicId)
        : encryptionKey_(std::move(key)), publicId_(std::move(publicId)) {}
    std::string encryptionKey_;
    std::optional<std::string> publicId_;
};

}  // namespace tresk
