#pragma once
// The one date format the library stores and sends ("yyyy-MM-dd'T'HH:mm:ss.SSS'Z'", UTC,
// POSIX), and millisecond timestamp texts.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.hpp"

namespace tresk {

struct SharedDateFormatter {
    /// Truncated to the millisecond; a date from `date(text)` gives `text` back. Dates outside
    /// years 0000-9999 (and non-finite ones) are written as the nearest end of that range, so that
    /// whatever is written reads back.
    static std::string string(platform::foundation::Date date);
    /// The same text, appended.
    static void append(std::string& out, platform::foundation::Date date);
    /// Only the exact format parses; anything else gives no date.
    static std::optional<platform::foundation::Date> date(std::string_view text);
};

/// A base-10 signed 64-bit count of milliseconds since 1970 (optional sign, digits only).
std::optional<platform::foundation::Date> dateFromTimestamp(std::string_view text);

}  // namespace tresk
