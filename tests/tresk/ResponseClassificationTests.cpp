/*
 * Pins down how the reply to an analytics upload is turned into success or one particular error.
 * Two tables drive a parser built by one helper: the first varies the response and the transport
 * error, the second keeps status 429 and varies the headers that set the retry delay. The last two
 * tests check that number parsing ignores the process locale, and that the shared rules underneath
 * are stricter than the upload parser and take their default delay from the caller.
 */
#include <gtest/gtest.h>

#include <memory>

#include "platform/network/HTTPURLResponse.hpp"
#include "support/CommaLocale.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsResponseParser.hpp"
#include "tresk/Main/AnalyticsSenders/AnyResponseParserBox.hpp"

namespace {

using platform::foundation::Error;
using platform::foundation::Unit;
using platform::network::HeaderFields;
using platform::network::HTTPURLResponse;
using platform::network::URLResponse;
using platform::network::URLResponseRef;
using tresk::BaseResponseError;

using Box = tresk::AnyResponseParserBox<Unit>;

Box uploadParser() { return Box(std::make_shared<tresk::AnalyticsResponseParser>()); }

// Returned as the base type, so the parser itself has to find out that the reply is HTTP. The "not
// HTTP" row passes a plain URLResponse for contrast.
URLResponseRef http(long status, HeaderFields headers = {}) {
    return std::make_shared<HTTPURLResponse>(std::nullopt, status, headers);
}

// Flattens both outcomes into one string, so a single column of the table can hold either. An
// error's text includes its value, as in "serverStatusCodeError(402)", so a wrong code shows up
// too.
std::string describe(const Box::ParseResult& result) { return result ? "success" : result.error().description(); }

TEST(ResponseClassification, UploadOutcomes) {
    const Error offline = Error::make("NSURLErrorDomain", -1009, "offline");
    // Uses a foreign domain on purpose: -1005 has to be recognised by its code alone.
    const Error lost = Error::make("OtherDomain", -1005, "lost");
    // A time-out does not count as missing internet. It comes back as a system error that keeps
    // its own message.
    const Error timedOut = Error::make("NSURLErrorDomain", -1001, "timed out");
    // The "connection lost" row pairs an error with a 200, so the error must be examined before
    // the status. The status rows sit on both sides of each boundary: 199 fails and 200 passes,
    // 401 passes and 402 fails. A 429 with no headers falls back to 15 seconds.
    struct Case {
        const char* name;
        URLResponseRef response;
        std::optional<Error> error;
        std::string expected;
    } cases[] = {
        {"not connected", nullptr, offline, "noInternetError"},
        {"connection lost, any domain", http(200), lost, "noInternetError"},
        {"time-out", nullptr, timedOut, "systemError(timed out)"},
        {"nothing at all", nullptr, std::nullopt, "appError"},
        {"not HTTP", std::make_shared<URLResponse>(std::nullopt, 0), std::nullopt, "appError"},
        {"200", http(200), std::nullopt, "success"},
        {"204", http(204), std::nullopt, "success"},
        {"304", http(304), std::nullopt, "success"},
        {"399", http(399), std::nullopt, "success"},
        {"400 counts as delivered", http(400), std::nullopt, "success"},
        {"401 counts as delivered", http(401), std::nullopt, "success"},
        {"402", http(402), std::nullopt, "serverStatusCodeError(402)"},
        {"404", http(404), std::nullopt, "serverStatusCodeError(404)"},
        {"500", http(500), std::nullopt, "serverStatusCodeError(500)"},
        {"503", http(503), std::nullopt, "serverStatusCodeError(503)"},
        {"199", http(199), std::nullopt, "serverStatusCodeError(199)"},
        {"429 without headers", http(429), std::nullopt, "rateLimitError(15)"},
    };
    auto parser = uploadParser();
    for (const auto& c : cases) EXPECT_EQ(describe(parser.parseUrlResponse(c.response, std::nullopt, c.error)), c.expected) << c.name;
}

// The delay has three sources, tried in order. With requests remaining and a readable policy it is
// window divided by limit: "10;w=60" gives 60 / 10 = 6. Otherwise the reset header is used as it
// stands, and without a readable one the delay is 15.
TEST(ResponseClassification, RateLimitDelays) {
    const HeaderFields policy10per60 = {{"x-ratelimit-policy", "10;w=60"}};
    // Takes the base list by value and appends to that copy, so the shared policy can be reused by
    // several rows.
    auto with = [](HeaderFields base, HeaderFields more) {
        base.insert(base.end(), more.begin(), more.end());
        return base;
    };
    // The division is in whole seconds: "7;w=60" gives 8, and "1000;w=60" gives 0, which counts as
    // no answer and falls through to the reset or to 15. Rows with a bad policy carry a reset of
    // 30, so 30 proves the policy was rejected, while rows with a good policy mostly omit the
    // reset. A reset must be a finite number with nothing around it, yet 0 is valid and is not
    // replaced by the default.
    struct Case {
        const char* name;
        HeaderFields headers;
        double expected;
    } cases[] = {
        {"reset", {{"x-ratelimit-reset", "30"}}, 30.0},
        {"fractional reset", {{"x-ratelimit-reset", "2.5"}}, 2.5},
        {"reset in another case", {{"X-RateLimit-Reset", "30"}}, 30.0},
        {"requests remain: spread over the window", with({{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}}, policy10per60), 6.0},
        {"none remain: the reset", with({{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "0"}}, policy10per60), 30.0},
        {"remaining unreadable", with({{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "many"}}, policy10per60), 30.0},
        {"remaining empty", with({{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", ""}}, policy10per60), 30.0},
        {"no policy", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}}, 30.0},
        {"window shorter than a request each", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "1000;w=60"}}, 30.0},
        {"same without reset: the default", {{"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "1000;w=60"}}, 15.0},
        {"window first, upper case", {{"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "W=120;60"}}, 2.0},
        {"empty parts dropped", {{"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", ";;10;;w=60;"}}, 6.0},
        {"remainder dropped", {{"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "7;w=60"}}, 8.0},
        {"blank after the separator", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "10; w=60"}}, 30.0},
        {"unit after the window", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "10;w=60s"}}, 30.0},
        {"limit 0", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "0;w=60"}}, 30.0},
        {"window 0", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "10;w=0"}}, 30.0},
        {"negative window", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "10;w=-60"}}, 30.0},
        {"no window part", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "10;60"}}, 30.0},
        {"no limit part", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "w=60"}}, 30.0},
        {"empty policy", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", ""}}, 30.0},
        {"skipped letters around the window", {{"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "10;w==60w"}}, 6.0},
        {"huge limit", {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "99999999999999999999;w=60"}}, 30.0},
        {"reset not a number", {{"x-ratelimit-reset", "abc"}}, 15.0},
        {"reset with a unit", {{"x-ratelimit-reset", "30s"}}, 15.0},
        {"reset with a blank", {{"x-ratelimit-reset", " 30"}}, 15.0},
        {"reset infinite", {{"x-ratelimit-reset", "inf"}}, 15.0},
        {"reset not finite", {{"x-ratelimit-reset", "nan"}}, 15.0},
        {"reset zero is kept for the scheduler", {{"x-ratelimit-reset", "0"}}, 0.0},
    };
    auto parser = uploadParser();
    for (const auto& c : cases) {
        auto result = parser.parseUrlResponse(http(429, c.headers), std::nullopt, std::nullopt);
        // Stops the test here on an unexpected success, since there would be no error to read on
        // the next line.
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), BaseResponseError::rateLimitError(c.expected)) << c.name << ": " << result.error().description();
    }
}

// With a decimal comma in force, a locale-dependent conversion would stop at the dot and read
// "1.5" as 1, and would accept "1,5" as 1.5. The expected results are 1.5 for the first and the 15
// second default for the second.
TEST(ResponseClassification, TheResetIsReadWithADotWhateverTheHostsLocale) {
    ovtest::CommaLocale comma;
    auto parser = uploadParser();
    for (auto [reset, expected] : {std::pair{"1.5", 1.5}, std::pair{"1,5", 15.0}}) {
        auto result = parser.parseUrlResponse(http(429, {{"x-ratelimit-reset", reset}}), std::nullopt, std::nullopt);
        ASSERT_FALSE(result) << reset;
        EXPECT_EQ(result.error(), BaseResponseError::rateLimitError(expected)) << reset;
    }
}

TEST(ResponseClassification, SharedRulesUseTheCallersDefault) {
    // The settings parser uses the shared rules with a 1 s default and accepts only 2xx.
    HTTPURLResponse limited(std::nullopt, 429, {});
    // The result is 1 and not 15, so the default really comes from the argument.
    EXPECT_EQ(tresk::response_rules::parseDefault(limited, 1.0).error(), BaseResponseError::rateLimitError(1.0));
    HTTPURLResponse notModified(std::nullopt, 304, {});
    // The upload parser reports success for this same status, so that leniency must lie outside
    // the shared rules.
    EXPECT_EQ(tresk::response_rules::parseDefault(notModified, 1.0).error(), BaseResponseError::serverStatusCodeError(304));
    // 299 is the last status of the accepted range.
    EXPECT_TRUE(tresk::response_rules::parseDefault(HTTPURLResponse(std::nullopt, 299, {}), 1.0));
}

}  // namespace
