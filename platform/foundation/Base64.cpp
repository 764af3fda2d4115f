#include "platform/foundation/Base64.hpp"

#include <openssl/evp.h>

#include <array>
#include <cstdint>

namespace platform::foundation {
namespace {

// Each character's six bits; 0xFF for one outside the alphabet ("=" too).
constexpr std::array<std::uint8_t, 256> kSextets = [] {
    std::array<std::uint8_t, 256> table{};
    table.fill(0xFF);
    const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(alphabet[i])] = i;
    return table;
}();

}  // namespace

std::string Base64::encode(const Data& data) {
    std::string text;
    appendEncoded(text, data);
    return text;
}

void Base64::appendEncoded(std::string& out, const Data& data) {
    if (data.empty()) return;
    std::size_t start = out.size();
    out.resize(start + 4 * ((data.size() + 2) / 3) + 1);  // EVP_EncodeBlock ends with a NUL
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start), data.data(), static_cast<int>(data.size()));
    out.resize(start + static_cast<std::size_t>(written < 0 ? 0 : written));
}

std::optional<Data> Base64::decode(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    if (text.empty()) return Data{};
    // At most two "=" at the very end; one anywhere else is outside the alphabet.
    const std::size_t padding = text.back() == '=' ? (text[text.size() - 2] == '=' ? 2 : 1) : 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t groups = text.size() / 4;
    Data data(groups * 3 - padding);
    std::uint8_t* out = data.data();
    // Read for every stored payload: one table look-up per character, one check at the end
    // (what is written before it is thrown away when it fails).
    std::uint32_t invalid = 0;
    auto group = [&invalid](std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
        invalid |= a | b | c | d;
        return a << 18 | b << 12 | c << 6 | d;
    };
    for (std::size_t g = 0; g + 1 < groups; ++g, in += 4, out += 3) {
        const std::uint32_t bits = group(kSextets[in[0]], kSextets[in[1]], kSextets[in[2]], kSextets[in[3]]);
        out[0] = static_cast<std::uint8_t>(bits >> 16);
        out[1] = static_cast<std::uint8_t>(bits >> 8);
        out[2] = static_cast<std::uint8_t>(bits);
    }
    // The last group: its padding reads as zero bits; bits past the data are dropped.
    const std::uint32_t bits = group(kSextets[in[0]], kSextets[in[1]], padding < 2 ? kSextets[in[2]] : 0,
                                     padding < 1 ? kSextets[in[3]] : 0);
    if (invalid & 0x80) return std::nullopt;
    out[0] = static_cast<std::uint8_t>(bits >> 16);
    if (padding < 2) out[1] = static_cast<std::uint8_t>(bits >> 8);
    if (padding < 1) out[2] = static_cast<std::uint8_t>(bits);
    return data;
}

}  // namespace platform::foundation
