/*
 * Converts with std::from_chars and std::to_chars, which ignore the locale, and adds the checks
 * those leave open.
 */
#include "platform/foundation/DecimalText.hpp"

#include <charconv>
#include <cmath>

namespace platform::foundation {

std::optional<double> finiteDecimal(std::string_view text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') {
        ++begin;  // one leading sign, a plus included
        // from_chars takes a minus itself, so without this "+-5" would read as -5.
        if (begin != end && (*begin == '-' || *begin == '+')) return std::nullopt;
    }
    double value = 0;
    auto [stop, error] = std::from_chars(begin, end, value);
    // from_chars also reads "inf" and "nan", and stops without an error at trailing characters.
    if (error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string fixedDecimal(double value, int fractionDigits) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    // The largest double has 309 integer digits; sign and point leave 89 for the fraction.
    char buffer[400];  // the widest double in fixed notation, with room for the digits asked
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, fractionDigits);
    if (error != std::errc()) return "nan";
    return std::string(buffer, end);
}

}  // namespace platform::foundation
