/*
 * Checks how a tag record is written to and read from its stored dictionary. Both fields are
 * optional and an absent one has no key. Decoding tells a value of the wrong type, which rejects
 * the whole record, from a tag with forbidden characters, which is left out on its own.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/Main/Settings/OVSettingsRequestEtagConfig.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::Value;

namespace {

Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }

}  // namespace

// The fraction .25 is exact in binary, so the times can be compared for equality after the change
// of epoch and back.
TEST(OVSettingsRequestEtagConfigTest, StoredFormCountsSecondsFrom2001) {
    // 2026-01-01T00:00:00Z is 1767225600 s after 1970 (`date -u -d 2026-01-01 +%s`) and
    // 788918400.25 s after 2001-01-01 (python3: 1767225600 - 978307200).
    OVSettingsRequestEtagConfig record{"\"v1\"", Date{1767225600.25}};
    auto dict = record.jsonDictionary();
    ASSERT_TRUE(dict.ok());
    EXPECT_EQ(Value(*dict), Value(Dictionary{{"eTag", Value("\"v1\"")}, {"eTagUpdatedTime", Value(788918400.25)}}));
    EXPECT_EQ(OVSettingsRequestEtagConfig::fromDictionary(*dict), record);

    auto empty = OVSettingsRequestEtagConfig{}.jsonDictionary();
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
}

TEST(OVSettingsRequestEtagConfigTest, DecodingTable) {
    // The last two fields are compared only where decodes is true.
    struct Case {
        const char* json;
        bool decodes;
        std::optional<std::string> tag;
        bool hasTime;
    };
    const Case cases[] = {
        {R"({"eTag":"abc"})", true, "abc", false},
        {R"({"eTagUpdatedTime":5})", true, std::nullopt, true},
        {R"({"eTag":"abc","other":1})", true, "abc", false},
        {R"({})", true, std::nullopt, false},
        {R"({"eTag":5})", false, std::nullopt, false},
        {R"({"eTag":"a","eTagUpdatedTime":"yesterday"})", false, std::nullopt, false},
        {R"({"eTagUpdatedTime":true})", false, std::nullopt, false},
        {R"(["eTag"])", false, std::nullopt, false},
        {R"(not json)", false, std::nullopt, false},
        // A tag no request may carry is left out; the rest of the record stays.
        {R"({"eTag":"a\r\nX-Injected: 1","eTagUpdatedTime":5})", true, std::nullopt, true},
        {R"({"eTag":"a\nb"})", true, std::nullopt, false},
        {R"({"eTag":"a\u0000b"})", true, std::nullopt, false},
        {R"({"eTag":"W/\"a b\"\t"})", true, "W/\"a b\"\t", false},
    };
    for (const auto& c : cases) {
        auto record = OVSettingsRequestEtagConfig::decode(bytes(c.json));
        ASSERT_EQ(record.has_value(), c.decodes) << c.json;
        if (!record) continue;
        EXPECT_EQ(record->eTag, c.tag) << c.json;
        EXPECT_EQ(record->eTagUpdatedTime.has_value(), c.hasTime) << c.json;
    }
    auto time = OVSettingsRequestEtagConfig::decode(bytes(R"({"eTagUpdatedTime":1})"));
    // One second after the 2001 epoch is 978307200 + 1 = 978307201 s after 1970.
    EXPECT_EQ(time->eTagUpdatedTime, Date{978307201});
}
