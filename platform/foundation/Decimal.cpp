/*
 * Holds a number as a digit string, a power of ten and a sign, so no binary rounding enters.
 * Building one from a mantissa or from text ends in normalise(), which moves trailing zeros into
 * the exponent; the range and digit limits are checked after it. Because each value then has a
 * single form, equality can compare the fields and stringValue() has no zeros to trim.
 */
#include "platform/foundation/Decimal.hpp"

#include <cctype>
#include <algorithm>
#include <cstdlib>

namespace platform::foundation {

Decimal::Decimal(std::int64_t mantissa, int exponent) {
    negative_ = mantissa < 0;
    // Through unsigned so that the most negative mantissa has a magnitude too.
    std::uint64_t magnitude = negative_ ? 0 - static_cast<std::uint64_t>(mantissa) : static_cast<std::uint64_t>(mantissa);
    digits_ = std::to_string(magnitude);
    exponent_ = exponent;
    normalise();
    // Checked after normalise(): mantissa 10 with exponent -129 becomes 1 and -128, which is in
    // range.
    if (exponent_ < kMinExponent || exponent_ > kMaxExponent) *this = notANumber();
}

Decimal Decimal::notANumber() {
    Decimal d;
    d.nan_ = true;
    return d;
}

std::optional<Decimal> Decimal::fromString(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::string digits;
    long exponent = 0;
    bool sawDigit = false;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        digits += text[i];
        sawDigit = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            digits += text[i];
            --exponent;
            sawDigit = true;
        }
    }
    if (!sawDigit) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        bool negativeExponent = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negativeExponent = text[i++] == '-';
        std::size_t start = i;
        long value = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            if (value < 100000) value = value * 10 + (text[i] - '0');  // far past any valid range
        }
        if (i == start) return std::nullopt;
        // For "12.50E-2" the digits are 1250 and the exponent is -2 - 2 = -4; normalise() makes
        // that 125 and -3, or 0.125.
        exponent += negativeExponent ? -value : value;
    }
    if (i != text.size()) return std::nullopt;

    Decimal d;
    d.negative_ = negative;
    std::size_t firstNonZero = digits.find_first_not_of('0');
    d.digits_ = firstNonZero == std::string::npos ? "0" : digits.substr(firstNonZero);
    // Zero drops its exponent, so "0e500" is valid; clamping keeps the cast within int.
    d.exponent_ = d.digits_ == "0" ? 0 : static_cast<int>(std::clamp(exponent, -100000L, 100000L));
    d.normalise();
    // Trailing zeros are gone by now, so 1 followed by 50 zeros counts as one digit.
    if (d.digits_.size() > static_cast<std::size_t>(kMaxDigits)) return std::nullopt;
    if (d.exponent_ < kMinExponent || d.exponent_ > kMaxExponent) return std::nullopt;
    return d;
}

void Decimal::normalise() {
    if (digits_ == "0") {
        exponent_ = 0;
        negative_ = false;
        return;
    }
    // For 1500 with exponent 0, last is 1, the exponent rises by 4 - 1 - 1 = 2 and the digits
    // become 15.
    std::size_t last = digits_.find_last_not_of('0');
    exponent_ += static_cast<int>(digits_.size() - 1 - last);
    digits_.erase(last + 1);
}

std::string Decimal::stringValue() const {
    if (nan_) return "NaN";
    std::string text = isNegative() ? "-" : "";
    if (exponent_ >= 0) return text + digits_ + std::string(static_cast<std::size_t>(exponent_), '0');
    std::size_t fraction = static_cast<std::size_t>(-exponent_);
    // 999 with exponent -2 splits after one digit into 9.99; 1 with exponent -3 has too few digits
    // and is padded below to 0.001.
    if (digits_.size() > fraction) {
        std::size_t point = digits_.size() - fraction;
        return text + digits_.substr(0, point) + "." + digits_.substr(point);
    }
    return text + "0." + std::string(fraction - digits_.size(), '0') + digits_;
}

bool Decimal::operator==(const Decimal& other) const {
    if (nan_ || other.nan_) return nan_ == other.nan_;
    return digits_ == other.digits_ && exponent_ == other.exponent_ && isNegative() == other.isNegative();
}

}  // namespace platform::foundation
