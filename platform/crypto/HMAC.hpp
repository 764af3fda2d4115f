#pragma once
// HMAC-SHA256 through OpenSSL, with a lower-case hex helper.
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
    /// Two lower-case hexadecimal digits per byte, in byte order.
    static std::string hex(const std::uint8_t* bytes, std::size_t count);
    template <std::size_t N>
    static std::string hex(const std::array<std::uint8_t, N>& bytes) {
        return hex(bytes.data(), N);
    }
};

}  // namespace platform::crypto
