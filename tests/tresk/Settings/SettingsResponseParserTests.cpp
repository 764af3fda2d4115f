/*
 * Checks how a settings reply is turned into accepted settings, a "no changes" result or a typed
 * error. The body and header steps are first driven alone through the parser's static functions.
 * The reply matrix then sends status, headers, body and transport error together through a parser
 * held in a type-erasing box, so it also shows which of them decides first. Metrics are seen
 * through an object that the test shares with the parser: the parser writes to it and the test
 * reads it after the call.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/JSONSerialization.hpp"
#include "support/PlatformFixture.hpp"
#include "platform/network/URLError.hpp"
#include "tresk/Main/AnalyticsSenders/AnyResponseParserBox.hpp"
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

// Copies the characters without a terminating zero, so "" becomes an empty body. That is a
// different input from having no body at all, and the tables below try both.
Data bytes(std::string_view s) { return Data(s.begin(), s.end()); }

HTTPURLResponse response(long status, platform::network::HeaderFields headers = {}) {
    return HTTPURLResponse(platform::foundation::URL::fromString("https://settings.example/v1"), status, headers);
}

}  // namespace

// Each row goes straight to the body step with default headers, so no status code or transport
// error can influence the outcome.
TEST(SettingsResponseParserTest, BodyTable) {
    struct Case {
        // Empty means that no data arrived. An empty string means that data arrived with zero
        // bytes; both are expected to count as empty settings.
        std::optional<std::string> body;
        std::optional<Error> error;  // none: accepted
    };
    // The rows also fix the order of the checks. {"a":null} is empty because nulls go before the
    // emptiness test, and {"status":"fail"} reports the experiments error because the status is
    // looked at later. A missing status or the number 1 is accepted, while a string has to be
    // exactly "success", so "Success" fails.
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
        // Keeps the missing body apart from the empty one; calling value_or("") here would merge
        // the last row with the "" row.
        auto body = c.body ? std::optional<Data>(bytes(*c.body)) : std::nullopt;
        auto result = SettingsResponseParser::handleResponseData(body, {});
        std::string label = c.body.value_or("<no body>");
        if (c.error) {
            // This has to be an ASSERT, since the next line reads the error and a success has
            // none. It also ends the test, so rows after a failing one are not run.
            ASSERT_FALSE(result.ok()) << label;
            EXPECT_EQ(result.error(), *c.error) << label;
        } else {
            ASSERT_TRUE(result.ok()) << label;
            EXPECT_EQ(result->kind, OVSettingsRequestSettingsData::Kind::settings);
        }
    }
}

TEST(SettingsResponseParserTest, NullsAreRemovedAtEveryLevel) {
    // Nulls sit in a dictionary inside an array, directly in an array, at the top level and in a
    // nested dictionary. A null array element is taken out rather than kept as a gap, so
    // [null,"s"] becomes ["s"].
    auto result = SettingsResponseParser::handleResponseData(
        bytes(R"({"experiments":[{"name":"a","x":null}],"segments":[null,"s"],"k":null,"o":{"n":null,"v":1}})"), {});
    ASSERT_TRUE(result.ok());
    auto expected = JSONSerialization::jsonObject(std::string_view(
        R"({"experiments":[{"name":"a"}],"segments":["s"],"o":{"v":1}})"));
    // Both sides are compared as parsed values, so spacing in the expected text has no influence.
    EXPECT_EQ(Value(result->dictionary), *expected);
}

TEST(SettingsResponseParserTest, OversizedOrTooDeepBodiesCountAsEmpty) {
    // The brackets are balanced and both required lists are present and valid, so the body is
    // well-formed JSON. Only the nesting, ten levels beyond the limit before counting the outer
    // object, can cause the rejection.
    std::string deep = R"({"experiments":[],"segments":[],"d":)";
    for (std::size_t i = 0; i < SettingsResponseParser::kMaxBodyDepth + 10; ++i) deep += "[";
    for (std::size_t i = 0; i < SettingsResponseParser::kMaxBodyDepth + 10; ++i) deep += "]";
    deep += "}";
    auto tooDeep = SettingsResponseParser::handleResponseData(bytes(deep), {});
    ASSERT_FALSE(tooDeep.ok());
    EXPECT_EQ(tooDeep.error(), Error::settingsIsEmpty);

    // The padding alone is kMaxBodyBytes long, so the surrounding JSON pushes the body over the
    // limit whatever that constant is set to.
    std::string big = R"({"experiments":[],"segments":[],"pad":")" +
                      std::string(SettingsResponseParser::kMaxBodyBytes, 'x') + "\"}";
    auto tooBig = SettingsResponseParser::handleResponseData(bytes(big), {});
    ASSERT_FALSE(tooBig.ok());
    EXPECT_EQ(tooBig.error(), Error::settingsIsEmpty);
}

TEST(SettingsResponseParserTest, HeaderParameters) {
    // Only the etag is found regardless of case: "ETAG" matches here and other spellings do
    // further down. The country code, latitude and longitude need their exact lower-case names, so
    // "Longitude" here and "Country-Code" below leave their fields empty.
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
    // The headers are parsed first because collecting metrics takes them as an argument next to
    // the response itself.
    parser.collectMetricsFrom(answer, SettingsResponseParser::parseResponseHeaderOf(answer));
    EXPECT_EQ(metrics->responseStatus(), 200);
    EXPECT_EQ(metrics->serverTiming(), "cdn;dur=3");
    EXPECT_EQ(metrics->cdnCacheHitStatus(), "HIT");
    EXPECT_EQ(metrics->responseEtag(), "t");
    // Exact equality works only while the fixture's clock stands still between the parser's stamp
    // and this reading.
    EXPECT_EQ(metrics->parsingEnd(), platform::foundation::Date{clock().now()});
}

TEST_F(SettingsResponseMetricsTest, ReplyMatrix) {
    using Kind = BaseResponseError::Kind;
    // One row describes a complete reply and what must come of it. Exactly one of success and
    // failure is set, because the checking code dereferences failure without a test whenever
    // success is empty.
    struct Case {
        const char* label;
        long status;  // 0: no HTTP response
        platform::network::HeaderFields headers;
        std::optional<std::string> body;
        std::optional<long> transportError;
        // Expected: success kind, or failure kind with its payload.
        std::optional<OVSettingsRequestSettingsData::Kind> success;
        std::optional<Kind> failure;
        // Compared only for rate limit failures. Without a reset header the interval is 1.0, and
        // with x-ratelimit-reset "7" it is 7.0.
        double rateLimit = 0;
        // Compared for every failing row, so leaving it empty asserts that the failure carries no
        // settings error.
        std::optional<Error> settingsError;
        // True when an HTTP response exists, even one with status 500 or 429; false when the
        // request ended without a response.
        bool stamped = true;
    };
    const std::string valid = R"({"experiments":[],"segments":[],"k":1})";
    // The status is judged before the body: 500 fails although its body is valid, and 304 succeeds
    // although "ignored" is not JSON. A 204 is treated like a 200 and fails on its missing body.
    const Case cases[] = {
        {"200 body", 200, {{"ETag", "e1"}}, valid, {}, OVSettingsRequestSettingsData::Kind::settings, {}, 0, {}, true},
        {"200 empty object", 200, {}, "{}", {}, {}, Kind::parseError, 0, Error::settingsIsEmpty, true},
        {"200 empty body", 200, {}, "", {}, {}, Kind::parseError, 0, Error::settingsIsEmpty, true},
        {"204 no body", 204, {}, std::nullopt, {}, {}, Kind::parseError, 0, Error::settingsIsEmpty, true},
        {"200 invalid", 200, {}, R"({"segments":[]})", {}, {}, Kind::parseError, 0, Error::experimentFormatIsIncorrect, true},
        {"304", 304, {{"ETAG", "e2"}}, "ignored", {}, OVSettingsRequestSettingsData::Kind::noChanges, {}, 0, {}, true},
        {"429 bare", 429, {}, "", {}, {}, Kind::rateLimitError, 1.0, {}, true},
        {"429 reset", 429, {{"x-ratelimit-reset", "7"}}, "", {}, {}, Kind::rateLimitError, 7.0, {}, true},
        {"500", 500, {}, valid, {}, {}, Kind::serverStatusCodeError, 0, {}, true},
        {"302", 302, {}, "", {}, {}, Kind::serverStatusCodeError, 0, {}, true},
        {"offline", 0, {}, std::nullopt, platform::network::NSURLErrorNotConnectedToInternet, {}, Kind::noInternetError,
         0, {}, false},
        {"timeout", 0, {}, std::nullopt, platform::network::NSURLErrorTimedOut, {}, Kind::systemError, 0, {}, false},
        {"no response", 0, {}, std::nullopt, {}, {}, Kind::appError, 0, {}, false},
    };
    for (const auto& c : cases) {
        // Fresh metrics for each row; a shared object would still hold the stamps of an earlier
        // reply and spoil the rows that expect none.
        auto metrics = std::make_shared<SettingsMonitoringMetrics>(1);
        auto parser = std::make_shared<const SettingsResponseParser>(metrics);
        AnyResponseParserBox<OVSettingsRequestSettingsData> box(parser);
        platform::network::URLResponseRef answer;
        // Status 0 leaves the reference null. With no transport error either, as in the "no
        // response" row, the result is an appError.
        if (c.status) answer = std::make_shared<HTTPURLResponse>(response(c.status, c.headers));
        std::optional<platform::foundation::Error> error;
        if (c.transportError) error = platform::network::urlError(*c.transportError, "failed");
        auto body = c.body ? std::optional<Data>(bytes(*c.body)) : std::nullopt;
        auto result = box.parseUrlResponse(answer, body, error);

        if (c.success) {
            ASSERT_TRUE(result.ok()) << c.label;
            EXPECT_EQ(result->kind, *c.success) << c.label;
        } else {
            ASSERT_FALSE(result.ok()) << c.label;
            EXPECT_EQ(result.error().kind(), *c.failure) << c.label;
            if (*c.failure == Kind::rateLimitError) {
                EXPECT_EQ(result.error().rateLimitInterval(), c.rateLimit) << c.label;
            }
            if (*c.failure == Kind::serverStatusCodeError) {
                EXPECT_EQ(result.error().statusCode(), c.status) << c.label;
            }
            // Runs for all failure kinds, so it also proves that transport and status failures are
            // not mistaken for a bad body.
            EXPECT_EQ(SettingsResponseParser::settingsErrorOf(result.error()), c.settingsError) << c.label;
        }
        EXPECT_EQ(metrics->responseStatus().has_value(), c.stamped) << c.label;
        EXPECT_EQ(metrics->parsingEnd().has_value(), c.stamped) << c.label;
    }
}

TEST_F(SettingsResponseMetricsTest, SuccessCarriesTheHeaders) {
    // Built without metrics, so parsing has to work when there is nothing to stamp.
    SettingsResponseParser parser;
    auto ok = parser.parseHttpResponse(response(200, {{"Etag", "\"v1\""}, {"country-code", "IT"}}),
                                       bytes(R"({"experiments":[],"segments":[]})"));
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->headers.etag, "\"v1\"");
    EXPECT_EQ(ok->headers.countryCode, "IT");
    // A 304 has no settings to read, so a missing body is no error here, and the etag and country
    // code are still delivered with the result.
    auto notModified = parser.parseHttpResponse(response(304, {{"ETAG", "\"v2\""}, {"country-code", "IT"}}), std::nullopt);
    ASSERT_TRUE(notModified.ok());
    EXPECT_EQ(notModified->kind, OVSettingsRequestSettingsData::Kind::noChanges);
    EXPECT_EQ(notModified->headers.etag, "\"v2\"");
    EXPECT_EQ(notModified->headers.countryCode, "IT");
}
