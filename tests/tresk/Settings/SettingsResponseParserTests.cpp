#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/JSONSerialization.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/AnalyticsSenders/SettingsResponseParser.hpp"
#include "tresk/Main/Settings/SettingsMonitoringMetrics.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::Value;
using platform::network::HTTPURLResponse;
using Error = OVSettingsRequestSettingsError;

namespace {

Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }

HTTPURLResponse response(long status, platform::network::HeaderFields headers = {}) {
    return HTTPURLResponse(platform::foundation::URL::fromString("https://settings.example/v1"), status, headers);
}

}  // namespace

TEST(SettingsResponseParserTest, BodyTable) {
    struct Case {
        std::optional<std::string> body;
        std::optional<Error> error;  // none: accepted
    };
    const Case cases[] = {
        {R"({"experiments":[],"segments":[]})", std::nullopt},
        {R"({"experiments":[],"segments":[],"status":"success"})", std::nullopt},
        {R"({"experiments":[],"segments":[],"status":1})", std::nullopt},
        {R"({"experiments":[],"segments":[],"status":"fail"})", Error::statusFail},
        {R"({"experiments":[],"segments":[],"status":"Success"})", Error::statusFail},
        {R"({"segments":[]})", Error::experimentFormatIsIncorrect},
        {R"({"experiments":{},"segments":[]})", Error::experimentFormatIsIncorrect},
        {R"({"experiments":[],"segments":"a"})", Error::segmentsFormatIsIncorrect},
        {R"({"experiments":null,"segments":[]})", Error::experimentFormatIsIncorrect},  // null removed first
        {R"({"status":"fail"})", Error::experimentFormatIsIncorrect},
        {R"({})", Error::settingsIsEmpty},
        {R"({"a":null})", Error::settingsIsEmpty},
        {R"([{"experiments":[]}])", Error::settingsIsEmpty},
        {R"("text")", Error::settingsIsEmpty},
        {"", Error::settingsIsEmpty},
        {"{not json", Error::settingsIsEmpty},
        {std::nullopt, Error::settingsIsEmpty},
    };
    for (const auto& c : cases) {
        auto body = c.body ? std::optional<Data>(bytes(*c.body)) : std::nullopt;
        auto result = SettingsResponseParser::handleResponseData(body, {});
        std::string label = c.body.value_or("<no body>");
        if (c.error) {
            ASSERT_FALSE(result.ok()) << label;
            EXPECT_EQ(result.error(), *c.error) << label;
        } else {
            ASSERT_TRUE(result.ok()) << label;
            EXPECT_EQ(result->kind, OVSettingsRequestSettingsData::Kind::settings);
        }
    }
}

TEST(SettingsResponseParserTest, NullsAreRemovedAtEveryLevel) {
    auto result = SettingsResponseParser::handleResponseData(
        bytes(R"({"experiments":[{"name":"a","x":null}],"segments":[null,"s"],"k":null,"o":{"n":null,"v":1}})"), {});
    ASSERT_TRUE(result.ok());
    auto expected = JSONSerialization::jsonObject(std::string_view(
        R"({"experiments":[{"name":"a"}],"segments":["s"],"o":{"v":1}})"));
    EXPECT_EQ(Value(result->dictionary), *expected);
}

TEST(SettingsResponseParserTest, OversizedOrTooDeepBodiesCountAsEmpty) {
    std::string deep = R"({"experiments":[],"segments":[],"d":)";
    for (std::size_t i = 0; i < SettingsResponseParser::kMaxBodyDepth + 10; ++i) deep += "[";
    for (std::size_t i = 0; i < SettingsResponseParser::kMaxBodyDepth + 10; ++i) deep += "]";
    deep += "}";
    auto tooDeep = SettingsResponseParser::handleResponseData(bytes(deep), {});
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_EQ(tooDeep.error(), Error::settingsIsEmpty);

    std::string big = R"({"experiments":[],"segments":[],"pad":")" +
                      std::string(SettingsResponseParser::kMaxBodyBytes, 'x') + "\"}";
    auto tooBig = SettingsResponseParser::handleResponseData(bytes(big), {});
    ASSERT_FALSE(tooBig.ok());
    EXPECT_EQ(tooBig.error(), Error::settingsIsEmpty);
}

TEST(SettingsResponseParserTest, HeaderParameters) {
    auto headers = SettingsResponseParser::parseResponseHeaderOf(
        response(304, {{"ETAG", "\"v2\""}, {"country-code", "DE"}, {"latitude", "52.5"}, {"Longitude", "13.4"}}));
    EXPECT_EQ(headers.etag, "\"v2\"");
    EXPECT_EQ(headers.countryCode, "DE");
    EXPECT_EQ(headers.latitude, "52.5");
    EXPECT_FALSE(headers.longitude);  // exact name only

    auto other = SettingsResponseParser::parseResponseHeaderOf(response(200, {{"Country-Code", "FR"}}));
    EXPECT_FALSE(other.countryCode);
    EXPECT_FALSE(other.etag);
}

class SettingsResponseMetricsTest : public ovtest::PlatformFixture {};

TEST_F(SettingsResponseMetricsTest, StampsTheResponseSide) {
    auto metrics = std::make_shared<SettingsMonitoringMetrics>(1);
    SettingsResponseParser parser(metrics);
    auto answer = response(200, {{"server-timing", "cdn;dur=3"}, {"CF-Cache-Status", "HIT"}, {"etag", "t"}});
    parser.collectMetricsFrom(answer, SettingsResponseParser::parseResponseHeaderOf(answer));
    EXPECT_EQ(metrics->responseStatus(), 200);
    EXPECT_EQ(metrics->serverTiming(), "cdn;dur=3");
    EXPECT_EQ(metrics->cdnCacheHitStatus(), "HIT");
    EXPECT_EQ(metrics->responseEtag(), "t");
    EXPECT_EQ(metrics->parsingEnd(), platform::foundation::Date{clock().now()});
}
