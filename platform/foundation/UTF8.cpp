#include "platform/foundation/UTF8.hpp"

#include <cstring>

namespace platform::foundation {

namespace {

/// Length of the well-formed sequence at `i` (positive), or minus the length of the maximal
/// ill-formed prefix to replace (at least 1).
long sequenceAt(const Data& b, std::size_t i) {
    std::uint8_t c = b[i];
    if (c < 0x80) return 1;
    std::uint8_t lo = 0x80, hi = 0xBF;
    int need;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k <= need; ++k) {
        if (i + k >= b.size()) return -k;
        std::uint8_t next = b[i + k];
        if (next < lo || next > hi) return -k;
        lo = 0x80;
        hi = 0xBF;
    }
    return need + 1;
}

/// The index of the first byte at or after `i` that is not ASCII (or the end).
std::size_t skipASCII(const Data& b, std::size_t i) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    for (; i + 8 <= b.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, b.data() + i, 8);
        if (word & kHighBits) break;
    }
    while (i < b.size() && b[i] < 0x80) ++i;
    return i;
}

}  // namespace

bool UTF8::isValid(const Data& bytes) {
    for (std::size_t i = skipASCII(bytes, 0); i < bytes.size(); i = skipASCII(bytes, i)) {
        const long n = sequenceAt(bytes, i);
        if (n < 0) return false;
        i += static_cast<std::size_t>(n);
    }
    return true;
}

std::string UTF8::repairing(const Data& bytes) {
    std::string text;
    text.reserve(bytes.size());
    const char* raw = reinterpret_cast<const char*>(bytes.data());
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < bytes.size();) {
        if (bytes[i] < 0x80) {
            ++i;
            continue;
        }
        long n = sequenceAt(bytes, i);
        if (n > 0) {
            i += static_cast<std::size_t>(n);
            continue;
        }
        // Copy the well-formed run before the bad bytes in one piece.
        text.append(raw + runStart, i - runStart);
        text += "\xEF\xBF\xBD";
        i += static_cast<std::size_t>(-n);
        runStart = i;
    }
    text.append(raw + runStart, bytes.size() - runStart);
    return text;
}

}  // namespace platform::foundation
