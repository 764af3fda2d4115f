#pragma once
// What a request may carry as a header field: a task refuses to send any other, so what comes
// from outside (a reply's header kept for a later request) is checked with the same rules.
#include <string_view>

namespace platform::network {

/// No CR, LF or NUL: any of them would let the value end its line or the header block.
inline bool isValidHTTPHeaderValue(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

/// Visible ASCII without ":".
inline bool isValidHTTPHeaderName(std::string_view name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7f || c == ':') return false;
    }
    return true;
}

}  // namespace platform::network
