#pragma once
// HMAC-SHA256 over UTF-8 text, written as 64 lower-case hex digits.
#include "tresk/Crypto/Encryptor.hpp"

namespace tresk {

class HMACEncryptor final : public Encryptor {
public:
    std::string hmac_encryptString(std::string_view message, std::string_view secretKey) const override;
};

}  // namespace tresk
