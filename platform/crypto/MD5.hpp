#pragma once
// MD5 digests (through OpenSSL). Not for security: used where a stable fingerprint of bytes is
// all that is asked for.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace platform::crypto {

class MD5 {
public:
    using Digest = std::array<std::uint8_t, 16>;

    static Digest hash(const std::uint8_t* bytes, std::size_t size);
    static Digest hash(const foundation::Data& data) { return hash(data.data(), data.size()); }
    static Digest hash(std::string_view text) {
        return hash(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    }
};

}  // namespace platform::crypto
