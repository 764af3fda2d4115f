#pragma once
// A point in time as seconds since 1970-01-01 00:00:00 UTC, as the platform's dates are.
#include <compare>

namespace platform::foundation {

struct Date {
    double timeIntervalSince1970 = 0;

    /// "Now" as the installed clock tells it (see platform/dispatch/Clock.hpp).
    static Date now();
    static Date fromMilliseconds(double ms) { return Date{ms / 1000.0}; }

    double milliseconds() const { return timeIntervalSince1970 * 1000.0; }
    double timeIntervalSince(Date other) const { return timeIntervalSince1970 - other.timeIntervalSince1970; }
    Date addingTimeInterval(double seconds) const { return Date{timeIntervalSince1970 + seconds}; }

    auto operator<=>(const Date&) const = default;
};

}  // namespace platform::foundation
