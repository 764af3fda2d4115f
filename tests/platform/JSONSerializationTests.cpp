/*
 * Checks the JSON reader and writer, mostly by feeding one's output to the other. jsonObject turns
 * text into a Value graph and string turns a Value into text; both return a result that must be
 * tested with ok() before use. Options on each call control depth, size, pretty printing and
 * top-level scalars. The limits must agree, so that whatever the writer accepts by default the
 * reader can take back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/JSONText.hpp"

using namespace platform::foundation;

TEST(JSONSerializationTest, ParsesIntoTheValueGraphWithBoxedNumbers) {
    auto parsed = JSONSerialization::jsonObject(R"({"b":true,"i":-3,"u":18446744073709551615,"d":1.5,"s":"x","n":null,"a":[1,"2"]})");
    ASSERT_TRUE(parsed.ok()) << parsed.error().description;
    const Value& v = *parsed;
    EXPECT_TRUE(v.find("b")->isBool());
    EXPECT_EQ(v.find("i")->type(), Value::Type::Integer);
    EXPECT_EQ(v.find("i")->width(), NumberWidth::Boxed);
    // This is the largest 64-bit unsigned number, too big for a signed integer and not exact as a
    // double, so it has to be kept as unsigned.
    EXPECT_EQ(*v.find("u")->uint64Value(), 18446744073709551615ull);
    EXPECT_EQ(*v.find("d")->doubleValue(), 1.5);
    EXPECT_TRUE(v.find("n")->isNull());
    EXPECT_EQ(v.find("a")->asArray()->size(), 2u);
}

TEST(JSONSerializationTest, WritesSortedCompactAndPretty) {
    Dictionary d{{"z", 1}, {"a", Array{true, "t\"q\n"}}, {"m", Dictionary{}}};
    // Keys come out in the order a, m, z although they were given as z, a, m, which makes the text
    // the same for equal dictionaries.
    EXPECT_EQ(*JSONSerialization::string(d), R"({"a":[true,"t\"q\n"],"m":{},"z":1})");
    EXPECT_EQ(*JSONSerialization::string(Dictionary{{"k", 1}}, {.prettyPrinted = true}), "{\n  \"k\" : 1\n}");
}

TEST(JSONSerializationTest, BoolIsNeverANumber) {
    auto parsed = JSONSerialization::jsonObject("[true, 1]");
    ASSERT_TRUE(parsed.ok());
    EXPECT_TRUE(parsed->at(0)->isBool());
    EXPECT_FALSE(parsed->at(0)->isNumber());
    EXPECT_FALSE(parsed->at(1)->isBool());
    // Were the two kinds mixed up, this would come back as [1,1] or [true,true].
    EXPECT_EQ(*JSONSerialization::string(*parsed), "[true,1]");
}

TEST(JSONSerializationTest, RefusesWhatJSONCannotHold) {
    struct Case {
        const char* name;
        Value value;
    } cases[] = {
        {"nan", Array{std::nan("")}},
        {"infinity", Array{INFINITY}},
        {"date", Array{Date{1}}},
        {"data", Array{Data{1, 2}}},
        {"top-level scalar", Value(1)},
    };
    for (const auto& c : cases) EXPECT_FALSE(JSONSerialization::string(c.value).ok()) << c.name;
    // The same scalar that failed in the table is written once fragments are allowed.
    EXPECT_EQ(*JSONSerialization::string(Value(1), {.fragmentsAllowed = true}), "1");
}

TEST(JSONSerializationTest, RejectsHostileInput) {
    const char* cases[] = {"", "{", "[1,]", "{\"a\" 1}", "nul", "[\"\\ud800\"]x", "\x01"};
    for (const char* text : cases) EXPECT_FALSE(JSONSerialization::jsonObject(text).ok()) << text;
    // 600 nested arrays are more than the default depth allows. The text is valid, so it parses
    // once the limit is raised to 700.
    std::string deep(600, '[');
    deep += std::string(600, ']');
    EXPECT_FALSE(JSONSerialization::jsonObject(deep).ok());
    EXPECT_TRUE(JSONSerialization::jsonObject(deep, {.maxDepth = 700}).ok());
    // The text is three bytes long, one over the limit.
    EXPECT_FALSE(JSONSerialization::jsonObject("[1]", {.maxBytes = 2}).ok());
    EXPECT_FALSE(JSONSerialization::jsonObject("1").ok());
    EXPECT_TRUE(JSONSerialization::jsonObject("1", {.fragmentsAllowed = true}).ok());
}

TEST(JSONSerializationTest, InvalidUtf8IsReplacedSoOutputAlwaysParses) {
    // The literal is split because b is a hex digit: written together, it would be read as part of
    // the \xff escape.
    auto text = JSONSerialization::string(Array{std::string("a\xff" "b")});
    ASSERT_TRUE(text.ok());
    EXPECT_TRUE(JSONSerialization::jsonObject(*text).ok());
    // The stray byte becomes U+FFFD, three bytes in UTF-8, and its neighbours stay as they were.
    EXPECT_EQ(*text, "[\"a\xEF\xBF\xBD" "b\"]");
}

TEST(JSONSerializationTest, AStringIsEscapedTheSameWhereverItsSpecialCharacterSits) {
    // Plain runs are skipped a word at a time: a character needing care must be found at every
    // offset within a word and at the tail.
    const struct {
        const char* raw;
        const char* escaped;
    } specials[] = {{"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {"\x01", "\\u0001"}, {"\x1f", "\\u001f"},
                    {"\x7f", "\x7f"}, {" ", " "}, {"\xc3\xa9", "\xc3\xa9"}, {"\xff", "\xEF\xBF\xBD"}};
    for (const auto& special : specials) {
        // There are always 17 plain characters around the special one, so it moves from the very
        // first place to the very last, over more than two 8-byte words.
        for (std::size_t at = 0; at <= 17; ++at) {
            const std::string before(at, 'a'), after(17 - at, 'z');
            std::string out;
            JSONText::appendString(out, before + special.raw + after);
            EXPECT_EQ(out, "\"" + before + special.escaped + after + "\"") << at;
        }
    }
}

TEST(JSONSerializationTest, NumbersRoundTrip) {
    // UINT64_MAX would become 2^64 if it went through a double, so the writer and the reader must
    // both keep it as an integer.
    Array a{0.1, 1e300, -0.0, Value::integer(INT64_MIN), Value::unsignedInteger(UINT64_MAX), 3.0};
    auto text = JSONSerialization::string(a);
    ASSERT_TRUE(text.ok());
    auto back = JSONSerialization::jsonObject(*text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, Value(a));
}

TEST(JSONSerializationTest, TextAfterTheValueFailsTheRead) {
    using namespace std::string_literals;
    // The s suffix keeps the embedded NUL and what follows it. As a plain C string, the first case
    // would end after "{}" and parse.
    for (const std::string& text : {"{}\0garbage"s, "{\"a\":1}\0{\"b\":"s, "[1]\0"s, "{} x"s, "{}{}"s}) {
        SCOPED_TRACE(testing::PrintToString(text));
        EXPECT_FALSE(JSONSerialization::jsonObject(text).ok());
    }
    // Trailing white space is allowed; only other characters after the value are an error.
    EXPECT_TRUE(JSONSerialization::jsonObject("{\"a\":\"\\u0000\"} \n"s).ok()) << "an escaped NUL is a character";
}

TEST(JSONSerializationTest, WritesNoDeeperThanItReads) {
    // Depth 1 is an empty array and each pass wraps it once more, so nested(3) is [[[]]].
    auto nested = [](std::size_t depth) {
        Value value = Array{};
        for (std::size_t i = 1; i < depth; ++i) {
            Array outer;
            outer.push_back(std::move(value));  // moved, not copied: an initializer list would copy
            value = Value(std::move(outer));
        }
        return value;
    };
    // 512 is the deepest nesting the writer takes, and the reader must accept it with its own
    // default; one level more is refused below.
    auto deepest = JSONSerialization::string(nested(512));
    ASSERT_TRUE(deepest.ok());
    EXPECT_TRUE(JSONSerialization::jsonObject(*deepest).ok());
    EXPECT_FALSE(JSONSerialization::string(nested(513)).ok());
    // Far deeper than any stack: refused, not a crash.
    EXPECT_FALSE(JSONSerialization::string(nested(100000)).ok());
    // Pretty output keeps the same structure.
    auto pretty = JSONSerialization::string(Dictionary{{"a", Array{1, Dictionary{{"b", true}}}}, {"c", Dictionary{}}},
                                            {.prettyPrinted = true});
    ASSERT_TRUE(pretty.ok());
    // Each level indents by two spaces, while an empty dictionary stays on one line as {}.
    EXPECT_EQ(*pretty, "{\n  \"a\" : [\n    1,\n    {\n      \"b\" : true\n    }\n  ],\n  \"c\" : {}\n}");
}
