#pragma once
// A signing key: the key text and the public id sent beside the signature.
#include <optional>
#include <string>

namespace tresk {

/// Thread: any (the signer's). Callback: none. Overlap: yes (const; a host's key must be too).
class EncryptionKey {
public:
    virtual ~EncryptionKey() = default;
    virtual std::string encryptionKey() const = 0;
    virtual std::optional<std::string> publicId() const = 0;
};

}  // namespace tresk
