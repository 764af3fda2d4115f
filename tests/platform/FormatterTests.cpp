/*
 * Checks number and date formatting against exact strings for fixed locales and zones. Currency
 * amounts start as Decimal text, so that no digits are lost before formatting, and a locale
 * without a region has no currency code. The date tests set pattern, locale and zone on a
 * DateFormatter first, then format seconds since 1970, once under a changed process zone and once
 * from several threads sharing one formatter.
 */
#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <string>
#include <atomic>
#include <limits>
#include <thread>
#include <vector>

#include "platform/foundation/DateFormatter.hpp"
#include "platform/foundation/NumberFormatter.hpp"

using namespace platform::foundation;

namespace {

std::string currency(const char* locale, const char* amount) {
    NumberFormatter f;
    f.setNumberStyle(NumberFormatter::Style::currency);
    f.setLocale(Locale(locale));
    return f.stringFromNumber(*Decimal::fromString(amount)).value_or("<none>");
}

}  // namespace

TEST(NumberFormatterTest, CurrencyFollowsTheLocale) {
    EXPECT_EQ(currency("en_US", "9.99"), "$9.99");
    EXPECT_EQ(currency("en_US", "1234.5"), "$1,234.50");
    EXPECT_EQ(currency("de_DE", "9.99"), "9,99\u00a0\u20ac");
    // The yen has no minor unit, so no decimals are added, whereas 1234.5 dollars is padded to
    // two.
    EXPECT_EQ(currency("ja_JP", "120"), "\uffe5120");
    // More digits than a double holds survive to the rounding the currency asks for.
    EXPECT_EQ(currency("en_US", "90071992547409937.01"), "$90,071,992,547,409,937.01");
    // No region: still the currency style, with the generic sign.
    EXPECT_NE(currency("en", "9.99").find("9.99"), std::string::npos);

    NumberFormatter f;
    EXPECT_FALSE(f.stringFromNumber(Decimal::notANumber()).has_value());
}

TEST(NumberFormatterTest, CurrencyCodeOfLocale) {
    EXPECT_EQ(currencyCodeOfLocale(Locale("en_US")), "USD");
    EXPECT_EQ(currencyCodeOfLocale(Locale("de_DE")), "EUR");
    EXPECT_EQ(currencyCodeOfLocale(Locale("ja_JP")), "JPY");
    EXPECT_EQ(currencyCodeOfLocale(Locale("en")), std::nullopt);
    EXPECT_EQ(currencyCodeOfLocale(Locale("fr")), std::nullopt);
}

TEST(DateFormatterTest, PatternInTheGivenZoneWhateverTheProcessZone) {
    const char* old = getenv("TZ");
    // Copied, because the pointer from getenv may no longer be valid after setenv.
    std::string saved = old ? old : "";
    // Auckland is 12 hours ahead of UTC on the May date below, so using the process zone by
    // mistake would print 00:34 on the next day.
    setenv("TZ", "Pacific/Auckland", 1);
    tzset();

    DateFormatter f;
    f.setDateFormat("yyyy-MM-dd HH:mm:ss.SSS 'UTC'");
    f.setLocale(Locale("en_US_POSIX"));
    f.setTimeZone(*timeZoneWithIdentifier("UTC"));
    EXPECT_EQ(f.stringFromDate(Date{1714566896.789}), "2024-05-01 12:34:56.789 UTC");
    // Half a second before 1970 must round down to second -1 plus 500 ms; cutting toward zero
    // would give the wrong second.
    EXPECT_EQ(f.stringFromDate(Date{-0.5}), "1969-12-31 23:59:59.500 UTC");
    EXPECT_EQ(f.stringFromDate(Date{std::numeric_limits<double>::infinity()}), "");

    f.setTimeZone(*timeZoneWithIdentifier("Europe/Berlin"));
    f.setDateFormat("HH:mm");
    // Berlin is on summer time, UTC+2, so 12:34 becomes 14:34.
    EXPECT_EQ(f.stringFromDate(Date{1714566896.789}), "14:34");

    // The environment belongs to the whole process, so later tests would otherwise inherit the
    // zone. An unset variable is unset again, not left empty.
    if (old) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

TEST(DateFormatterTest, UnknownZoneIsNoneAndSharedUseIsSafe) {
    EXPECT_FALSE(timeZoneWithIdentifier("Mars/Olympus").has_value());

    DateFormatter f;
    f.setDateFormat("yyyy-MM-dd");
    f.setLocale(Locale("en_US_POSIX"));
    f.setTimeZone(TimeZone("UTC"));
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread formats its own day, so a result mixed up between threads is noticed: t
            // = 2 gives 172800 seconds, which is 1970-01-03.
            for (int i = 0; i < 200; ++i)
                if (f.stringFromDate(Date{86400.0 * t}) != "1970-01-0" + std::to_string(t + 1)) ++wrong;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}
