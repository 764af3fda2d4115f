/*
 * Checks how nested values are reduced to what JSON can hold, and how dates are read from and
 * written to text. The JSON tests compare a cleaned container with an expected tree, then look at
 * what serialisation still refuses. The date tests mostly go both ways: they format a date, parse
 * the text and compare again, so a fault in either half shows up as a mismatch. The tests share no
 * fixture and build their own input, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"

using namespace tresk;
using namespace platform::foundation;

TEST(JSONUtilitiesTest, SanitiserKeepsOnlyJSONValues) {
    Dictionary dirty{{"a", 1},
                     {"b", Value()},
                     {"c", Date{5}},
                     {"d", Dictionary{{"e", Value()}}},
                     {"f", Array{1, Value(), "x"}},
                     {"g", Value::integer(7, NumberWidth::Bits16)},
                     {"h", Value::number(std::int64_t{7})},
                     {"i", Value::unsignedInteger(9, NumberWidth::Bits32)},
                     {"j", Value::cgFloat(1.5)},
                     {"k", 2.5f},
                     {"l", true},
                     {"m", Data{1}},
                     {"n", *URL::fromString("https://x.test")},
                     {"o", Array{Array{"p", "q"}, Array{}}}};
    // Containers stay even when cleaning empties them: "d" loses its one entry and remains as an
    // empty dictionary, and "f" closes up from three elements to two. For numbers the kind
    // decides, not the value: "g" and "h" both hold 7, but the 16-bit integer is dropped and the
    // plain number is kept.
    Dictionary expected{{"a", 1},    {"d", Dictionary{}}, {"f", Array{1, "x"}}, {"h", 7},
                        {"j", 1.5},  {"k", 2.5f},         {"l", true},          {"o", Array{Array{"p", "q"}, Array{}}}};
    EXPECT_EQ(Value(JSONUtilities::removingNonStandardValues(dirty)), Value(expected));
}

TEST(JSONUtilitiesTest, TopLevelScalarsComeBackUnchangedAndNaNSurvives) {
    // A value passed on its own has no container to be dropped from, so this date comes back as it
    // is, although the date under "c" in the test above is removed.
    EXPECT_EQ(JSONUtilities::removeNonStandardValues(Date{3}), Value(Date{3}));
    EXPECT_TRUE(JSONUtilities::removeNonStandardValues(Value()).isNull());
    // NaN is a double and passes a check by type. Cleaned data can therefore still fail to
    // serialise, and callers have to handle that result.
    auto cleaned = JSONUtilities::removeNonStandardValues(Dictionary{{"nan", std::nan("")}});
    ASSERT_NE(cleaned.find("nan"), nullptr);
    EXPECT_FALSE(JSONSerialization::string(cleaned).ok());
}

TEST(JSONUtilitiesTest, RemoveNullAtEveryLevel) {
    Value v = Dictionary{{"a", Array{Value(), Dictionary{{"b", Value()}, {"c", 1}}}}, {"z", Value()}};
    // Works in place on v. The null in front of the inner dictionary goes too, so that dictionary
    // moves from index 1 to index 0.
    removeNSNull(v);
    EXPECT_EQ(v, Value(Dictionary{{"a", Array{Dictionary{{"c", 1}}}}}));
}

TEST(JSONUtilitiesTest, AsJSONDictionary) {
    auto ok = asJSONDictionary(Dictionary{{"a", 1}});
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(Value(*ok), Value(Dictionary{{"a", 1}}));
    auto list = asJSONDictionary(Array{1});
    ASSERT_FALSE(list.ok());
    EXPECT_TRUE(list.error().isDeserializationError());
    // The two failures differ in kind: a list at the top level counts as a deserialisation error,
    // while a dictionary holding NaN fails with another error.
    auto nan = asJSONDictionary(Dictionary{{"a", std::nan("")}});
    ASSERT_FALSE(nan.ok());
    EXPECT_FALSE(nan.error().isDeserializationError());
}

TEST(DateFormattingTest, TimestampTexts) {
    // The text is a whole number of milliseconds with at most one sign, so "+5" gives 0.005
    // seconds. Spaces, fractions and trailing letters are refused. The last two cases sit on
    // either side of the largest signed 64-bit integer: one more must be refused, not wrapped to a
    // negative date.
    struct Case {
        const char* text;
        std::optional<double> seconds;
    } cases[] = {
        {"1709647629042", 1709647629.042},
        {"-1000", -1.0},
        {"+5", 0.005},
        {"0", 0.0},
        {"", std::nullopt},
        {"12a", std::nullopt},
        {" 12", std::nullopt},
        {"1.5", std::nullopt},
        {"-", std::nullopt},
        {"+-5", std::nullopt},
        {"9223372036854775807", 9223372036854775.807},
        {"9223372036854775808", std::nullopt},
    };
    for (const auto& c : cases) {
        auto date = dateFromTimestamp(c.text);
        // Stops the test unless both sides agree on having a value, which makes it valid to
        // dereference c.seconds below.
        ASSERT_EQ(date.has_value(), c.seconds.has_value()) << c.text;
        if (date) {
            EXPECT_DOUBLE_EQ(date->timeIntervalSince1970, *c.seconds) << c.text;
        }
    }
    EXPECT_EQ(SharedDateFormatter::string(*dateFromTimestamp("1709647629042")), "2024-03-05T14:07:09.042Z");
}

TEST(DateFormattingTest, SharedFormat) {
    // Expected texts computed with: python3 -c "import datetime; ..."
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00.000Z"},
        {1709647629.042, "2024-03-05T14:07:09.042Z"},
        {-1, "1969-12-31T23:59:59.000Z"},
        {-0.001, "1969-12-31T23:59:59.999Z"},
        {-2208988800.5, "1899-12-31T23:59:59.500Z"},
        {951782400, "2000-02-29T00:00:00.000Z"},
        {4102444799.999, "2099-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SharedDateFormatter::string(Date{c.seconds}), c.text) << c.seconds;
        auto back = SharedDateFormatter::date(c.text);
        ASSERT_TRUE(back) << c.text;
        // Near 4102444799.999 neighbouring doubles are about 4.8e-7 apart, so an exact comparison
        // would ask too much. The tolerance is still far below a millisecond.
        EXPECT_NEAR(back->timeIntervalSince1970, c.seconds, 1e-6) << c.text;
    }
    // The fraction, the "T" and the final "Z" are all required, and a day that does not exist is
    // refused, not carried over into the next month.
    const char* bad[] = {"2024-03-05T14:07:09Z", "2024-02-30T00:00:00.000Z", "2024-13-01T00:00:00.000Z",
                         "2024-03-05 14:07:09.042Z", "2024-03-05T14:07:09.042+01:00", ""};
    for (const char* text : bad) EXPECT_FALSE(SharedDateFormatter::date(text)) << text;
}

TEST(DateFormattingTest, EveryDayOfTheCalendarIsReadAndNoOther) {
    // 1900 and 2100 have no 29 February, while 2000 has one. The month and day loops start and end
    // one step outside the valid range.
    for (int year : {0, 1, 4, 100, 1900, 1970, 2000, 2023, 2024, 2100, 9999}) {
        for (int month = 0; month <= 13; ++month) {
            for (int day = 0; day <= 32; ++day) {
                char text[32];
                // The last millisecond of the day is used because rounding up by even one would
                // show as the next date.
                std::snprintf(text, sizeof text, "%04d-%02d-%02dT23:59:59.999Z", year, month, day);
                // The standard calendar serves as an independent judge of which dates exist; it
                // accepts out-of-range parts and reports them through ok().
                const bool exists = std::chrono::year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                                                                std::chrono::day{static_cast<unsigned>(day)}}
                                        .ok();
                auto date = SharedDateFormatter::date(text);
                ASSERT_EQ(date.has_value(), exists) << text;
                if (date) EXPECT_EQ(SharedDateFormatter::string(*date), text);
            }
        }
    }
}

TEST(DateFormattingTest, WhatIsReadIsWrittenBackToTheMillisecond) {
    // Texts whose parsed date lies just below its millisecond in binary (python3 datetime gives the
    // texts); a parse and format cycle must neither lose a millisecond nor drift.
    const char* texts[] = {"2038-03-04T09:21:20.444Z", "2039-01-06T07:35:20.483Z", "2038-11-27T15:39:34.299Z",
                           "2038-01-19T03:14:08.001Z", "0000-01-01T00:00:00.000Z", "9999-12-31T23:59:59.999Z",
                           "1900-02-28T23:59:59.999Z"};
    for (const char* text : texts) {
        auto date = SharedDateFormatter::date(text);
        ASSERT_TRUE(date) << text;
        std::string written = SharedDateFormatter::string(*date);
        EXPECT_EQ(written, text);
        EXPECT_EQ(SharedDateFormatter::string(*SharedDateFormatter::date(written)), text);
    }
    // Starts from seconds instead of text, so the formatter is checked here without the parser.
    EXPECT_EQ(SharedDateFormatter::string(Date{2151307280.444}), "2038-03-04T09:21:20.444Z");
}

// Dates outside years 0 to 9999 are written as the nearest end of that range, and NaN takes the
// lower end. Values such as 1e20 do not fit a 64-bit count of milliseconds, so the range has to be
// settled before any conversion to an integer.
TEST(DateFormattingTest, DatesTheFormatCannotHoldAreWrittenReadably) {
    struct Case {
        double seconds;
        const char* text;
    } cases[] = {
        {std::nan(""), "0000-01-01T00:00:00.000Z"},
        {-HUGE_VAL, "0000-01-01T00:00:00.000Z"},
        {-1e300, "0000-01-01T00:00:00.000Z"},
        {-62167219200.001, "0000-01-01T00:00:00.000Z"},  // the last millisecond of year -1
        {253402300800.0, "9999-12-31T23:59:59.999Z"},     // the first of year 10000
        {1e20, "9999-12-31T23:59:59.999Z"},
        {HUGE_VAL, "9999-12-31T23:59:59.999Z"},
    };
    for (const auto& c : cases) {
        std::string written = SharedDateFormatter::string(Date{c.seconds});
        EXPECT_EQ(written, c.text) << c.seconds;
        // The substitute text must itself be readable, or a stored date could not be loaded again.
        EXPECT_TRUE(SharedDateFormatter::date(written)) << written;
    }
}
