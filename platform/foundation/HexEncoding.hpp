#pragma once
// Bytes as lower-case hexadecimal text and back, for files that keep binary values in JSON.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace platform::foundation {

struct HexEncoding {
    static std::string encode(const std::uint8_t* bytes, std::size_t count);
    static std::string encode(const Data& data) { return encode(data.data(), data.size()); }
    template <std::size_t N>
    static std::string encode(const std::array<std::uint8_t, N>& bytes) {
        return encode(bytes.data(), N);
    }
    /// None for an odd length or a character that is no hexadecimal digit.
    static std::optional<Data> decode(std::string_view text);
};

}  // namespace platform::foundation
