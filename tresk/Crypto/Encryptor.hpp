#pragma once
// Produces the signature text of a message under a key text.
#include <string>
#include <string_view>

namespace tresk {

/// Thread: any (the signer's). Callback: none. Overlap: yes (const, no state).
class Encryptor {
public:
    virtual ~Encryptor() = default;
    virtual std::string hmac_encryptString(std::string_view message, std::string_view secretKey) const = 0;
};

}  // namespace tresk
