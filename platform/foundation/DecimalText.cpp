#include "platform/foundation/DecimalText.hpp"

#include <charconv>
#include <cmath>

namespace platform::foundation {

std::optional<double> finiteDecimal(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;  // one leading sign, a plus included
        if (begin != end && (*begin == '-' || *begin == '+')) return std::nullopt;
    }
    double value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

}  // namespace platform::foundation
