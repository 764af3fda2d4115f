/*
 * Checks how a settings request is built from config, location, subscription status and stored
 * tag. Most tests compare the resulting headers, looking at which are sent at all as well as at
 * their values. The rest covers how experiments are chosen and joined, and what createSession()
 * records in the metrics.
 */
#include <gtest/gtest.h>

#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/Main/Settings/SettingsMonitoringMetrics.hpp"
#include "tresk/Main/Settings/SettingsRequestCreator.hpp"

using namespace tresk;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::URL;
using platform::network::HeaderFields;

namespace {

// The country code is the same with and without GPS, so a missing Country-Code header can only be
// due to the flag.
struct FixedLocation final : OVSettingsRequestLocationResolving {
    bool gps = false;
    bool locationResolvedFromGps() override { return gps; }
    std::string countryCode() override { return "PL"; }
};

// Starts as unknown, the state for which no "is-sub" header is expected.
struct FixedSubscription final : SubscriptionStatusChecking {
    OVAnalyticsSubscriptionStatus status = OVAnalyticsSubscriptionStatus::unknown;
    OVAnalyticsSubscriptionStatus subscriptionStatus() const override { return status; }
};

// Takes only a JSON array of objects: the results are dereferenced unchecked, so other input is
// undefined behaviour.
std::vector<Dictionary> list(const char* json) {
    std::vector<Dictionary> out;
    auto parsed = JSONSerialization::jsonObject(std::string_view(json));
    for (const auto& v : *parsed->asArray()) out.push_back(*v.asDictionary());
    return out;
}

// Returns a new object each time, so a test can change its config without affecting another.
std::shared_ptr<SettingsRequestConfig> baseConfig() {
    return std::make_shared<SettingsRequestConfig>(*URL::fromString("https://settings.example/v2/settings"), std::nullopt,
                                                   "3.1", "17.2", "2025-12-01", "iPhone15,2", "DEV-1", false, false);
}

// The headers sent when nothing optional is set. A missing app name still gives an empty "app"
// header, whereas a missing API key or version code gives no header.
const HeaderFields kMinimum{
    {"User-Agent", "Orvanta-10.x"}, {"platform", "apple"},        {"market", "apple"},
    {"Accept", "application/orvanta-3.0+json"},                    {"deviceid", "DEV-1"},
    {"os-version", "17.2"},         {"device-model", "iPhone15,2"}, {"app", ""},
    {"app_version", "3.1"},         {"install-date", "2025-12-01"}, {"is-tablet", "0"},
};

}  // namespace

TEST(SettingsRequestCreatorTest, HeadersInOrder) {
    auto location = std::make_shared<FixedLocation>();
    SettingsRequestCreator creator(location);
    FixedSubscription subscription;

    // No GPS, an unknown subscription and an empty tag record, so the headers for all three must
    // be absent.
    auto minimal = creator.makeURLRequest(subscription, *baseConfig(), {});
    EXPECT_EQ(minimal.allHTTPHeaderFields(), kMinimum);
    EXPECT_EQ(minimal.httpMethod(), "GET");
    EXPECT_EQ(minimal.timeoutInterval(), 60.0);
    EXPECT_EQ(minimal.url()->absoluteString(), "https://settings.example/v2/settings");

    auto config = baseConfig();
    config->setAppName("demo");
    config->setApiKey(std::string("key-1"));
    config->setVersionCode(std::string("311"));
    config->setIsDebugModeEnabled(true);
    config->setLanguageCode([] { return std::string("de"); });
    config->setSegments([] { return std::optional<std::vector<std::string>>({"a", "b c"}); });
    // Numbers are accepted for name and variant too: the second entry becomes "7:2".
    config->setExperiments([] { return std::optional(list(R"([{"name":"e1","variant":"B"},{"name":7,"variant":2}])")); });
    // The creator shares this object, so the change takes effect on the next request without
    // building a new creator.
    location->gps = true;
    subscription.status = OVAnalyticsSubscriptionStatus::subscribed;
    auto full = creator.makeURLRequest(subscription, *config, OVSettingsRequestEtagConfig{"\"tag-9\"", std::nullopt});
    const HeaderFields expected{
        {"User-Agent", "Orvanta-10.x"}, {"platform", "apple"},        {"market", "apple"},
        {"Accept", "application/orvanta-3.0+json"},                    {"deviceid", "DEV-1"},
        {"os-version", "17.2"},         {"device-model", "iPhone15,2"}, {"app", "demo"},
        {"app_version", "3.1"},         {"install-date", "2025-12-01"}, {"Language-Code", "de"},
        {"is-test", "1"},               {"x-api-key", "key-1"},         {"If-None-Match", "\"tag-9\""},
        {"is-tablet", "0"},             {"versioncode", "311"},         {"Country-Code", "PL"},
        {"segments", "a,b c"},          {"experiments", "e1:B,7:2"},    {"is-sub", "1"},
    };
    EXPECT_EQ(full.allHTTPHeaderFields(), expected);
    // A known negative status is sent as "0", unlike unknown, which sends nothing.
    subscription.status = OVAnalyticsSubscriptionStatus::notSubscribed;
    EXPECT_EQ(creator.makeURLRequest(subscription, *config, {}).valueForHTTPHeaderField("is-sub"), "0");
}

// The internal experiments stand in only when the supplier returns an empty list. A missing
// supplier, one that returns nothing, or a list of incomplete entries gives no header and does not
// fall back.
TEST(SettingsRequestCreatorTest, ExperimentsAndSegmentsRules) {
    using Supplier = SettingsRequestConfig::ExperimentsSupplier;
    // The lambda keeps only the pointer, which stays valid because the tests pass string literals.
    auto supply = [](const char* json) -> Supplier {
        return [json] { return std::optional(list(json)); };
    };
    // Returns no list at all, which is a different case from the empty list of supply("[]").
    auto none = []() -> std::optional<std::vector<Dictionary>> { return std::nullopt; };
    struct Case {
        const char* label;
        Supplier experiments, internal;
        std::optional<std::string> header;
    };
    const Case cases[] = {
        {"empty list falls back to internal", supply("[]"),
         supply(R"([{"name":"i1","variant":"x"},{"name":"i2","variant":"y"}])"), "i1:x,i2:y"},
        {"incomplete entries, internal not consulted", supply(R"([{"name":"a"},{"variant":"b"}])"),
         supply(R"([{"name":"i1","variant":"x"}])"), std::nullopt},
        {"no experiments supplier", nullptr, supply(R"([{"name":"i1","variant":"x"}])"), std::nullopt},
        {"supplier returns none", none, supply(R"([{"name":"i1","variant":"x"}])"), std::nullopt},
        {"empty list, no internal", supply("[]"), nullptr, std::nullopt},
        {"list order kept", supply(R"([{"name":"z","variant":"1"},{"name":"a","variant":"2"}])"), nullptr, "z:1,a:2"},
        {"numbers in decimal", supply(R"([{"name":7,"variant":0.5},{"name":"tiny","variant":1e-7}])"), nullptr,
         "7:0.5,tiny:1e-07"},
    };
    for (const auto& c : cases) {
        // Each row gets its own config, so no supplier is left over from the row before.
        auto config = baseConfig();
        config->setExperiments(c.experiments);
        config->setInternalExperiments(c.internal);
        platform::network::URLRequest request;
        SettingsRequestCreator::addExperimentsTo(request, *config);
        EXPECT_EQ(request.valueForHTTPHeaderField("experiments"), c.header) << c.label;
    }

    SettingsRequestCreator creator(std::make_shared<FixedLocation>());
    auto config = baseConfig();
    // An empty segment list is sent as an empty header, while kMinimum shows that an unset
    // supplier sends none.
    config->setSegments([] { return std::optional<std::vector<std::string>>(std::vector<std::string>{}); });
    EXPECT_EQ(creator.makeURLRequest(FixedSubscription{}, *config, {}).valueForHTTPHeaderField("segments"), "");
}

// createSession() notes the URL and the sent tag in the metrics when some are set, and has to work
// without them as well.
TEST(SettingsRequestCreatorTest, StampsUrlAndTag) {
    SettingsRequestCreator creator(std::make_shared<FixedLocation>());
    auto config = baseConfig();
    auto tagged = OVSettingsRequestEtagConfig{"\"t\"", std::nullopt};
    auto withoutMetrics = creator.createSession(nullptr, FixedSubscription{}, *config, tagged, nullptr);
    EXPECT_EQ(withoutMetrics->request().valueForHTTPHeaderField("If-None-Match"), "\"t\"");

    auto metrics = std::make_shared<SettingsMonitoringMetrics>(1);
    // Applies to sessions created from here on; the one above was made with no metrics to write
    // to.
    creator.setMonitoringMetrics(metrics);
    creator.createSession(nullptr, FixedSubscription{}, *config, tagged, nullptr);
    EXPECT_EQ(metrics->url(), "https://settings.example/v2/settings");
    EXPECT_EQ(metrics->requestEtag(), "\"t\"");
    // A request without a tag must clear the tag noted by the one before, or the metrics would
    // claim a tag that was not sent.
    creator.createSession(nullptr, FixedSubscription{}, *config, {}, nullptr);
    EXPECT_FALSE(metrics->requestEtag());
}
