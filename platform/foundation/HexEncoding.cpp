/*
 * Writes each byte as two lower-case hexadecimal digits, high half first, and reads such pairs
 * back, giving up on the whole text at the first bad pair.
 */
#include "platform/foundation/HexEncoding.hpp"

#include <charconv>

namespace platform::foundation {

std::string HexEncoding::encode(const std::uint8_t* bytes, std::size_t count) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 15]);
    }
    return out;
}

std::optional<Data> HexEncoding::decode(std::string_view text) {
    if (text.size() % 2) return std::nullopt;
    Data out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        unsigned byte = 0;
        auto [end, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        // from_chars reports no error once one digit was read: "4g" gives 4 with `end` one short,
        // so both checks are needed.
        if (ec != std::errc() || end != text.data() + i + 2) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(byte));
    }
    return out;
}

}  // namespace platform::foundation
