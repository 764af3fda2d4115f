#include "platform/foundation/JSONText.hpp"

#include <charconv>
#include <cmath>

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

}  // namespace

void JSONText::appendString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t plain = 0;  // start of the run of bytes copied as they are
    auto flush = [&](std::size_t i) { out.append(s.data() + plain, i - plain); };
    for (std::size_t i = 0; i < s.size();) {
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
