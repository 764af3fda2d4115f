#pragma once
// Date text from a pattern ("yyyy-MM-dd HH:mm:ss.SSS 'UTC'") through ICU, in a chosen locale
// and time zone; by default the device's current locale and time zone, read at creation.
// Safe to use from several threads at once.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/TimeZone.hpp"

namespace platform::foundation {

class DateFormatter {
public:
    DateFormatter();
    ~DateFormatter();
    DateFormatter(const DateFormatter&) = delete;
    DateFormatter& operator=(const DateFormatter&) = delete;

    void setDateFormat(std::string pattern);
    void setLocale(const Locale& locale);
    void setTimeZone(const TimeZone& timeZone);

    /// The date's text; an empty text when the date is not finite or ICU cannot format it.
    std::string stringFromDate(Date date) const;

private:
    struct Handle;
    mutable std::mutex mutex_;
    std::string pattern_;
    std::string localeIdentifier_;
    std::string timeZoneIdentifier_;
    mutable std::unique_ptr<Handle> handle_;  // opened on first use for the current settings
};

/// A time zone from its identifier ("UTC", "Europe/Berlin"); none when ICU does not know it.
std::optional<TimeZone> timeZoneWithIdentifier(const std::string& identifier);

}  // namespace platform::foundation
