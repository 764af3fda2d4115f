#include <gtest/gtest.h>

#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/DB/Models/OVExperiment.hpp"

using namespace tresk;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::Value;

namespace {

Dictionary parse(const char* json) {
    auto parsed = JSONSerialization::jsonObject(std::string_view(json));
    EXPECT_TRUE(parsed.ok()) << json;
    return *parsed->asDictionary();
}

}  // namespace

TEST(OVExperimentTest, ReadsEveryMemberAndWritesThemBackWithoutSettings) {
    auto json = parse(R"({"app":"demo","description":"d","exclusive":1,"goals":["g1","g2"],"id":"exp1",
        "name":"Exp","percentage":50,"purpose":"p","status":"active","type":"ab","startDate":1700000000,
        "endDate":"2026-01-01","updateDate":1700000001,"variants":[{"code":"a"},{"code":"b"}],
        "winner":"a","currentVariant":"b","settings":{"k":1},"unknown":true})");
    OVExperiment e(json);
    EXPECT_EQ(e.idField(), "exp1");
    EXPECT_EQ(e.percentage(), 50);
    EXPECT_EQ(e.goals(), (std::vector<std::string>{"g1", "g2"}));
    EXPECT_EQ(e.endDate(), Value("2026-01-01"));
    ASSERT_TRUE(e.variants());
    EXPECT_EQ(e.variants()->size(), 2u);
    ASSERT_TRUE(e.settings());

    Dictionary expected = json;
    expected.erase("settings");
    expected.erase("unknown");
    EXPECT_EQ(Value(e.toDictionary()), Value(expected));

    OVExperiment again(e.toDictionary());
    EXPECT_FALSE(again.settings());
    EXPECT_EQ(Value(again.toDictionary()), Value(expected));
}

TEST(OVExperimentTest, MistypedMembersStayEmpty) {
    struct Case {
        const char* json;
        const char* key;  // the member expected to be dropped
    };
    const Case cases[] = {
        {R"({"percentage":"50"})", "percentage"},
        {R"({"percentage":1.5})", "percentage"},
        {R"({"exclusive":true})", "exclusive"},
        {R"({"winner":3})", "winner"},
        {R"({"goals":["a",1]})", "goals"},
        {R"({"variants":[{"code":"a"},"b"]})", "variants"},
        {R"({"id":7})", "id"},
        {R"({"settings":[1]})", "settings"},
    };
    for (const auto& c : cases) {
        OVExperiment e(parse(c.json));
        EXPECT_FALSE(e.toDictionary().contains(c.key)) << c.json;
    }
    OVExperiment withNumberEnd(parse(R"({"endDate":1700000000,"winner":"w"})"));
    EXPECT_EQ(withNumberEnd.endDate(), Value::number(std::int64_t{1700000000}));
    EXPECT_EQ(withNumberEnd.toDictionary().at("winner"), Value("w"));
    EXPECT_TRUE(OVExperiment(Dictionary{}).toDictionary().empty());
}

TEST(OVExperimentTest, DescriptionAndCurrentVariant) {
    OVExperiment e(parse(R"({"id":"x","variants":[{},{},{}]})"));
    EXPECT_EQ(e.description(), "Experiment -> ID: x, Name: n/a, Variants: 3, CurrentVariant: n/a");
    e.setCurrentVariant("b");
    EXPECT_EQ(e.toDictionary().at("currentVariant"), Value("b"));
    EXPECT_EQ(OVExperiment(Dictionary{}).description(),
              "Experiment -> ID: n/a, Name: n/a, Variants: 0, CurrentVariant: n/a");

    auto list = OVExperiment::experimentsFrom(std::vector<Dictionary>{parse(R"({"id":"a"})"), parse(R"({"id":"b"})")});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->idField(), "b");
}
