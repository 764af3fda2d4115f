#pragma once
// HMAC-SHA256 through OpenSSL (HexEncoding gives the digest as text).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace platform::crypto {

using SHA256Digest = std::array<std::uint8_t, 32>;

class HMAC {
public:
    /// HMAC-SHA256 of `message` under `key` (keys of any length, as HMAC defines).
    static SHA256Digest sha256(std::string_view key, std::string_view message);
    static SHA256Digest sha256(const foundation::Data& key, const foundation::Data& message);
};

}  // namespace platform::crypto
