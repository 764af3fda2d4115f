/*
 * Checks Decimal's text form, accepted range and equality. Valid text goes through fromString,
 * which gives an optional, and then through stringValue; refused text must leave the optional
 * empty. Decimals built from a mantissa and a power of ten must print and compare by value, so
 * that two ways of writing one number are equal.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/foundation/Decimal.hpp"

using platform::foundation::Decimal;

TEST(DecimalTest, CanonicalTextIsExactAndPlain) {
    struct Case {
        const char* input;
        const char* text;
    };
    // "+12.50E-2" moves the point two places left to 0.1250, then drops the last zero to give
    // 0.125. Zero loses its sign and its decimals.
    const Case cases[] = {
        {"9.99", "9.99"},
        {"1.50", "1.5"},
        {"100", "100"},
        {"-0.5", "-0.5"},
        {"+12.50E-2", "0.125"},
        {"1e3", "1000"},
        {"0.000", "0"},
        {"-0", "0"},
        {"007.0100", "7.01"},
        {".25", "0.25"},
        {"5.", "5"},
        // Past what a double carries exactly.
        {"12345678901234567890123456789.012345678", "12345678901234567890123456789.012345678"},
        {"0.1", "0.1"},
        {"1e-20", "0.00000000000000000001"},
    };
    for (const auto& c : cases) {
        auto d = Decimal::fromString(c.input);
        // Stops the test here, as the next line dereferences the optional.
        ASSERT_TRUE(d.has_value()) << c.input;
        EXPECT_EQ(d->stringValue(), c.text) << c.input;
    }
}

TEST(DecimalTest, RejectsWhatIsNotADecimalOrOutOfRange) {
    // The last entry has 39 significant digits and is refused, while the 38 digits of the long
    // case above are kept.
    for (const char* bad : {"", "-", ".", "abc", "1.2.3", "1e", "1e+", "12a", " 1", "1 ", "NaN", "0x10",
                            "1e128", "1e-129", "123456789012345678901234567890123456789"}) {
        EXPECT_FALSE(Decimal::fromString(bad).has_value()) << bad;
    }
    // Trailing zeros are not significant digits, and 10^127 is the largest power.
    EXPECT_TRUE(Decimal::fromString("1000000000000000000000000000000000000000").has_value());
    EXPECT_TRUE(Decimal::fromString("1e127").has_value());
}

TEST(DecimalTest, MantissaAndExponentAndEquality) {
    EXPECT_EQ(Decimal(999, -2).stringValue(), "9.99");
    EXPECT_EQ(Decimal(-150, -2).stringValue(), "-1.5");
    // INT64_MIN has no positive counterpart in int64_t, so its sign cannot be dropped by plain
    // negation.
    EXPECT_EQ(Decimal(INT64_MIN, 0).stringValue(), "-9223372036854775808");
    EXPECT_EQ(Decimal(42, 3).stringValue(), "42000");
    EXPECT_TRUE(Decimal(1, 200).isNaN());
    EXPECT_EQ(Decimal::notANumber().stringValue(), "NaN");

    EXPECT_EQ(Decimal(150, -2), *Decimal::fromString("1.5"));
    EXPECT_EQ(Decimal(0, 5), Decimal());
    EXPECT_FALSE(Decimal(15, -1) == Decimal(-15, -1));
    EXPECT_FALSE(Decimal::notANumber() == Decimal());
    // Unlike a floating-point NaN, this one equals itself.
    EXPECT_EQ(Decimal::notANumber(), Decimal::notANumber());
}
