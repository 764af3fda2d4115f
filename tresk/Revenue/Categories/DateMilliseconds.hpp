#pragma once
// A date as whole milliseconds since 1970, truncated toward zero, for event parameters.
#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/foundation/Date.hpp"

namespace tresk {

/// None when the date is not finite or lies outside what a signed 64-bit count holds.
inline std::optional<std::int64_t> millisecondsSince1970(platform::foundation::Date date) {
    double ms = date.timeIntervalSince1970 * 1000.0;
    // 2^63 is exact as a double; anything at or past it (or below -2^63) does not fit.
    constexpr double kLimit = 9223372036854775808.0;
    if (!std::isfinite(ms) || ms >= kLimit || ms < -kLimit) return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

}  // namespace tresk
