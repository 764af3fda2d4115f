#pragma once
// Locale-aware number text through ICU. Only what the library formats is offered: decimals in
// the currency style of a locale ("$9.99" for en_US, "9,99 €" for de_DE). Safe to use from
// several threads at once.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/foundation/Decimal.hpp"
#include "platform/foundation/Locale.hpp"

namespace platform::foundation {

class NumberFormatter {
public:
    enum class Style { decimal, currency };

    NumberFormatter();
    ~NumberFormatter();
    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    void setNumberStyle(Style style);
    void setLocale(const Locale& locale);

    /// The number's text in the style and locale; none when ICU cannot format it (not a number,
    /// or a locale ICU cannot open).
    std::optional<std::string> stringFromNumber(const Decimal& number) const;

private:
    struct Handle;
    mutable std::mutex mutex_;
    Style style_ = Style::decimal;
    std::string localeIdentifier_;
    mutable std::unique_ptr<Handle> handle_;  // opened on first use for the current settings
};

/// The ISO 4217 code of the locale's currency ("USD" for en_US); none when the locale names no
/// region with a currency of its own ("en", "fr").
std::optional<std::string> currencyCodeOfLocale(const Locale& locale);

}  // namespace platform::foundation
