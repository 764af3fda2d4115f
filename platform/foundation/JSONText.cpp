#include "platform/foundation/JSONText.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace platform::foundation {
namespace {

template <typename N>
void appendChars(std::string& out, N n) {
    char buf[64];
    auto result = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, result.ptr);
}

/// The length of the valid UTF-8 sequence at `i`, or 0.
std::size_t utf8Length(std::string_view s, std::size_t i) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
    if (len == 0 || i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    auto c1 = static_cast<unsigned char>(s[i + 1]);
    if (c == 0xE0 && c1 < 0xA0) return 0;  // overlong
    if (c == 0xED && c1 >= 0xA0) return 0;  // surrogate
    if (c == 0xF0 && c1 < 0x90) return 0;  // overlong
    if (c == 0xF4 && c1 >= 0x90) return 0;  // above U+10FFFF
    return len;
}

/// Whether none of the 8 bytes at `at` needs escaping or a UTF-8 check (each is printable
/// ASCII other than a quote or a backslash), tested on the whole word at once.
bool plainWord(const char* at) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
    std::uint64_t w;
    std::memcpy(&w, at, sizeof w);
    auto hasZeroByte = [&](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
    // Below 0x20 is tested exactly only when no byte is 0x80 or above, which is tested too.
    const std::uint64_t below0x20 = (w - 0x20 * kOnes) & ~w & kHighs;
    return ((w & kHighs) | below0x20 | hasZeroByte(w ^ ('"' * kOnes)) | hasZeroByte(w ^ ('\\' * kOnes))) == 0;
}

}  // namespace

void JSONText::appendString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    auto flush = [&](std::size_t i) { out.append(s.data() + plain, i - plain); };
    for (std::size_t i = 0; i < s.size();) {
        if (i + 8 <= s.size() && plainWord(s.data() + i)) {
            i += 8;
            continue;
        }
        auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\' && c < 0x80) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            std::size_t len = utf8Length(s, i);
            if (len) {
                i += len;
                continue;
            }
            flush(i);
            out += "\xEF\xBF\xBD";
            plain = ++i;
            continue;
        }
        flush(i);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 0xF];
        }
        plain = ++i;
    }
    flush(s.size());
    out += '"';
}

bool JSONText::appendNumber(std::string& out, double value) {
    if (!std::isfinite(value)) return false;
    appendChars(out, value);
    return true;
}

bool JSONText::appendNumber(std::string& out, float value) {
    if (!std::isfinite(value)) return false;
    appendChars(out, value);
    return true;
}

void JSONText::appendInteger(std::string& out, std::int64_t value) { appendChars(out, value); }
void JSONText::appendUnsigned(std::string& out, std::uint64_t value) { appendChars(out, value); }

}  // namespace platform::foundation
