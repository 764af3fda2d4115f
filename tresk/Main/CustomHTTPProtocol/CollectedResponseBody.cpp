#include "tresk/Main/CustomHTTPProtocol/CollectedResponseBody.hpp"

#include <algorithm>

namespace tresk {

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte opens, or 0 for a byte that opens none.
std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF).
bool isValidUTF8(const unsigned char* bytes, std::size_t count) {
    std::size_t i = 0;
    while (i < count) {
        unsigned char lead = bytes[i];
        std::size_t length = sequenceLength(lead);
        if (length == 0 || i + length > count) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if (!isContinuation(bytes[i + k])) return false;
        }
        unsigned char second = length > 1 ? bytes[i + 1] : 0;
        if (lead == 0xE0 && second < 0xA0) return false;
        if (lead == 0xED && second > 0x9F) return false;
        if (lead == 0xF0 && second < 0x90) return false;
        if (lead == 0xF4 && second > 0x8F) return false;
        i += length;
    }
    return true;
}

}  // namespace

void CollectedResponseBody::append(const platform::foundation::Data& data) {
    size_ += static_cast<std::int64_t>(data.size());
    if (kept_.size() >= kKeptBytes) return;
    std::size_t take = std::min(data.size(), kKeptBytes - kept_.size());
    kept_.insert(kept_.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(take));
}

std::string CollectedResponseBody::text() const {
    std::size_t end = kept_.size();
    if (static_cast<std::int64_t>(end) < size_) {
        // Cut short: drop a character the cut split, so the kept part still reads as text.
        std::size_t lead = end;
        while (lead > 0 && end - lead < 4 && isContinuation(kept_[lead - 1])) --lead;
        if (lead > 0) {
            std::size_t length = sequenceLength(kept_[lead - 1]);
            if (length > 1 && (lead - 1) + length > end) end = lead - 1;
        }
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(kept_.data());
    if (!isValidUTF8(bytes, end)) return {};
    return std::string(reinterpret_cast<const char*>(bytes), end);
}

}  // namespace tresk
