/*
 * Turns dates into text by handing a pattern, a locale and a time zone to an ICU formatter. The
 * setters only store text and drop the open formatter; the next stringFromDate() opens one for the
 * settings then in force and keeps it for later calls. One mutex covers settings and formatter
 * alike. ICU works in UTF-16, so text is converted on the way in and out.
 */
#include "platform/foundation/DateFormatter.hpp"

#include <unicode/udat.h>
#include <unicode/ucal.h>
#include <unicode/ustring.h>

#include <cmath>
#include <vector>

namespace platform::foundation {
namespace {

std::vector<UChar> utf16(const std::string& text) {
    // UTF-8 text never needs more UTF-16 units than it has bytes (a two-byte letter becomes one
    // unit), so one pass is enough.
    std::vector<UChar> out(text.size() + 1);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(out.data(), static_cast<int32_t>(out.size()), &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::string utf8(const UChar* text, int32_t length) {
    // One UTF-16 unit becomes at most three UTF-8 bytes, so four per unit plus the NUL cannot
    // overflow.
    std::string out(static_cast<std::size_t>(length) * 4 + 1, '\0');
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, text, length, &status);
    if (U_FAILURE(status)) return {};
    out.resize(static_cast<std::size_t>(written));
    return out;
}

}  // namespace

struct DateFormatter::Handle {
    UDateFormat* format = nullptr;
    ~Handle() {
        if (format) udat_close(format);
    }
};

DateFormatter::DateFormatter()
    : localeIdentifier_(Locale::current().identifier()), timeZoneIdentifier_(TimeZone::current().identifier()) {}
DateFormatter::~DateFormatter() = default;

void DateFormatter::setDateFormat(std::string pattern) {
    std::lock_guard lock(mutex_);
    pattern_ = std::move(pattern);
    // An open ICU formatter keeps the pattern it was opened with.
    handle_.reset();
}

void DateFormatter::setLocale(const Locale& locale) {
    std::lock_guard lock(mutex_);
    localeIdentifier_ = locale.identifier();
    handle_.reset();
}

void DateFormatter::setTimeZone(const TimeZone& timeZone) {
    std::lock_guard lock(mutex_);
    timeZoneIdentifier_ = timeZone.identifier();
    handle_.reset();
}

std::string DateFormatter::stringFromDate(Date date) const {
    double ms = date.milliseconds();
    if (!std::isfinite(ms)) return {};
    std::lock_guard lock(mutex_);  // an ICU formatter keeps a calendar it changes while formatting
    if (!handle_) {
        auto handle = std::make_unique<Handle>();
        std::vector<UChar> pattern = utf16(pattern_);
        std::vector<UChar> zone = utf16(timeZoneIdentifier_);
        UErrorCode status = U_ZERO_ERROR;
        handle->format = udat_open(UDAT_PATTERN, UDAT_PATTERN, localeIdentifier_.c_str(), zone.data(),
                                   static_cast<int32_t>(zone.size()), pattern.data(), static_cast<int32_t>(pattern.size()), &status);
        // Returning here leaves handle_ empty, so the next call tries to open again.
        if (U_FAILURE(status) || !handle->format) return {};
        handle_ = std::move(handle);
    }
    std::vector<UChar> buffer(128);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = udat_format(handle_->format, ms, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow ICU still reports the full length, so the second try fits.
        buffer.resize(static_cast<std::size_t>(length) + 1);
        status = U_ZERO_ERROR;
        length = udat_format(handle_->format, ms, buffer.data(), static_cast<int32_t>(buffer.size()), nullptr, &status);
    }
    if (U_FAILURE(status)) return {};
    return utf8(buffer.data(), length);
}

std::optional<TimeZone> timeZoneWithIdentifier(const std::string& identifier) {
    std::vector<UChar> zone = utf16(identifier);
    UChar canonical[128] = {};
    UBool isSystem = false;
    UErrorCode status = U_ZERO_ERROR;
    ucal_getCanonicalTimeZoneID(zone.data(), static_cast<int32_t>(zone.size()), canonical, 128, &isSystem, &status);
    // ICU also accepts custom offsets such as GMT+5 but marks them as not system zones; those
    // count as unknown here.
    if (U_FAILURE(status) || !isSystem) return std::nullopt;
    // Keeps the spelling given, not the canonical one ICU wrote.
    return TimeZone(identifier);
}

}  // namespace platform::foundation
