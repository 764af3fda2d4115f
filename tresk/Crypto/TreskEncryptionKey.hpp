#pragma once
// The host's base key, parsed from "KEY:PUBLIC_ID".
#include <optional>
#include <string>
#include <string_view>

#include "tresk/Crypto/EncryptionKey.hpp"

namespace tresk {

class TreskEncryptionKey final : public EncryptionKey {
public:
    /// Splits at every ":" dropping empty pieces; exactly two pieces make a key.
    static std::optional<TreskEncryptionKey> fromCompoundKey(std::string_view compoundKey);

    TreskEncryptionKey(std::string encryptionKey, std::string publicId)
        : encryptionKey_(std::move(encryptionKey)), publicId_(std::move(publicId)) {}
    std::string encryptionKey() const override { return encryptionKey_; }
    std::optional<std::string> publicId() const override { return publicId_; }

private:
    std::string encryptionKey_;
    std::string publicId_;
};

}  // namespace tresk
