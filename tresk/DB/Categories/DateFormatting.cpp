#include "tresk/DB/Categories/DateFormatting.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tresk {
namespace {

// Days since 1970-01-01 to a proleptic Gregorian date and back (valid for dates before 1970 too).
void civilFromDays(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool digits(std::string_view text, std::size_t pos, std::size_t count, int& out) {
    if (pos + count > text.size()) return false;
    out = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
        if (digit > 9) return false;
        out = out * 10 + static_cast<int>(digit);
    }
    return true;
}

// In the proleptic Gregorian calendar (year 0 is a leap year).
int daysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
    return month == 2 && leap ? 29 : kDays[month - 1];
}

constexpr std::int64_t kMsPerDay = 86400000;
// The dates the four-digit year holds: 0000-01-01T00:00:00.000Z to 9999-12-31T23:59:59.999Z.
const std::int64_t kFirstWrittenMs = daysFromCivil(0, 1, 1) * kMsPerDay;
const std::int64_t kLastWrittenMs = daysFromCivil(10000, 1, 1) * kMsPerDay - 1;

// A date as it reads back: the millisecond count whose text is parsed to the greatest date not
// after it (parsing gives ms / 1000.0, so a date that came from a text gives that text back).
// Dates the format cannot hold are written as its nearest end, so whatever is written reads back;
// a NaN (checked before any cast) is written as the first date.
std::int64_t writtenMilliseconds(double seconds) {
    if (!(seconds * 1000.0 >= static_cast<double>(kFirstWrittenMs))) return kFirstWrittenMs;
    if (seconds * 1000.0 > static_cast<double>(kLastWrittenMs)) return kLastWrittenMs;
    auto ms = static_cast<std::int64_t>(std::floor(seconds * 1000.0));
    while (ms < kLastWrittenMs && static_cast<double>(ms + 1) / 1000.0 <= seconds) ++ms;
    while (ms > kFirstWrittenMs && static_cast<double>(ms) / 1000.0 > seconds) --ms;
    return ms;
}

}  // namespace

std::string SharedDateFormatter::string(platform::foundation::Date date) {
    std::string text;
    append(text, date);
    return text;
}

void SharedDateFormatter::append(std::string& out, platform::foundation::Date date) {
    const std::int64_t totalMs = writtenMilliseconds(date.timeIntervalSince1970);
    const std::int64_t days = totalMs >= 0 ? totalMs / kMsPerDay : -((-totalMs + kMsPerDay - 1) / kMsPerDay);
    const auto msOfDay = static_cast<unsigned>(totalMs - days * kMsPerDay);
    std::int64_t year;
    unsigned month, day;
    civilFromDays(days, year, month, day);
    // Written by hand: this runs for every stored object.
    char text[24];
    auto put = [&text](std::size_t at, unsigned value, std::size_t width) {
        for (std::size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, static_cast<unsigned>(year), 4);
    text[4] = '-';
    put(5, month, 2);
    text[7] = '-';
    put(8, day, 2);
    text[10] = 'T';
    put(11, msOfDay / 3600000, 2);
    text[13] = ':';
    put(14, msOfDay / 60000 % 60, 2);
    text[16] = ':';
    put(17, msOfDay / 1000 % 60, 2);
    text[19] = '.';
    put(20, msOfDay % 1000, 3);
    text[23] = 'Z';
    out.append(text, sizeof text);
}

std::optional<platform::foundation::Date> SharedDateFormatter::date(std::string_view text) {
    // yyyy-MM-dd'T'HH:mm:ss.SSS'Z', read for every stored object: the separators, then each digit.
    if (text.size() != 24 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' || text[16] != ':' ||
        text[19] != '.' || text[23] != 'Z')
        return std::nullopt;
    int y, mo, d, h, mi, s, ms;
    if (!digits(text, 0, 4, y) || !digits(text, 5, 2, mo) || !digits(text, 8, 2, d) || !digits(text, 11, 2, h) ||
        !digits(text, 14, 2, mi) || !digits(text, 17, 2, s) || !digits(text, 20, 3, ms))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > daysInMonth(y, mo) || h > 23 || mi > 59 || s > 59) return std::nullopt;
    std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    std::int64_t totalMs = days * 86400000 + h * 3600000LL + mi * 60000LL + s * 1000LL + ms;
    return platform::foundation::Date{static_cast<double>(totalMs) / 1000.0};
}

std::optional<platform::foundation::Date> dateFromTimestamp(std::string_view text) {
    std::string_view digitsPart = text;
    if (!digitsPart.empty() && digitsPart[0] == '+') digitsPart.remove_prefix(1);
    if (digitsPart.empty() || digitsPart[0] == '+') return std::nullopt;
    if (digitsPart[0] == '-' && text[0] == '+') return std::nullopt;
    std::int64_t ms = 0;
    auto [end, ec] = std::from_chars(digitsPart.data(), digitsPart.data() + digitsPart.size(), ms, 10);
    if (ec != std::errc() || end != digitsPart.data() + digitsPart.size()) return std::nullopt;
    return platform::foundation::Date{static_cast<double>(ms) / 1000.0};
}

}  // namespace tresk
