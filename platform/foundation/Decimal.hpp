#pragma once
// An exact base-10 number, as the platform's decimal numbers are: up to 38 significant digits
// times a power of ten from 10^-128 to 10^127, or "not a number". Prices travel as decimals so
// that their text is never rounded through a binary double.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform::foundation {

class Decimal {
public:
    static constexpr int kMaxDigits = 38;
    static constexpr int kMinExponent = -128;
    static constexpr int kMaxExponent = 127;

    /// Zero.
    Decimal() = default;
    /// mantissa times 10^exponent; an exponent outside the range gives "not a number".
    Decimal(std::int64_t mantissa, int exponent);

    /// Plain or scientific decimal text ("9.99", "-0.5", "1e3", "+12.50E-2"); none for anything
    /// else, for more than 38 significant digits or for an exponent out of range.
    static std::optional<Decimal> fromString(std::string_view text);
    static Decimal notANumber();

    bool isNaN() const { return nan_; }
    bool isNegative() const { return negative_ && !isZero(); }
    bool isZero() const { return !nan_ && digits_ == "0"; }

    /// The canonical text: plain notation, no exponent, no trailing fraction zeros, no "-0"
    /// ("9.99", "100", "0.001", "-2.5"); "NaN" for not a number.
    std::string stringValue() const;

    /// Equal by value: 1.50 equals 1.5; not-a-number equals only itself.
    bool operator==(const Decimal& other) const;

private:
    void normalise();

    std::string digits_ = "0";  // significant digits, no leading zeros, no trailing zeros unless "0"
    int exponent_ = 0;
    bool negative_ = false;
    bool nan_ = false;
};

}  // namespace platform::foundation
