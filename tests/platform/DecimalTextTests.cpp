/*
 * Checks that finiteDecimal reads a whole text as one finite double, with a dot as the decimal
 * sign, and gives nullopt for the rest.
 */
#include <gtest/gtest.h>

#include "platform/foundation/DecimalText.hpp"
#include "support/CommaLocale.hpp"

using platform::foundation::finiteDecimal;

TEST(DecimalTextTests, ReadsOneFiniteDecimalWithADotWhateverTheLocale) {
    struct Case {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"13.40", 13.4}, {"-0.5", -0.5}, {"+1.5", 1.5}, {"7", 7.0},           {"1e3", 1000.0},
        {".", std::nullopt}, {"+", std::nullopt}, {"+-1", std::nullopt}, {"1,5", std::nullopt},
        {" 1", std::nullopt}, {"1 ", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e999", std::nullopt}, {"", std::nullopt},
    };
    // Declared before the loop so that it is alive for each read: "13.40" must still parse and
    // "1,5" must still fail.
    ovtest::CommaLocale comma;
    for (const auto& c : cases) EXPECT_EQ(finiteDecimal(c.text), c.value) << c.text;
}
