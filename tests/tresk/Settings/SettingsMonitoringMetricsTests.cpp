/*
 * Checks the measurement record of a settings fetch and the collector that hands such records out.
 * A record gathers timestamps and response facts through setters, decides whether they form a
 * valid measurement, and encodes only then. The collector numbers each record when it starts and
 * passes it to a callback at most once when it finishes.
 */
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/Main/Settings/SettingsMonitoringCollector.hpp"
#include "tresk/Main/Settings/SettingsMonitoringMetrics.hpp"

using namespace tresk;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// Comparing whole key sets makes a surplus key fail as well as a missing one.
std::set<std::string> keysOf(const Dictionary& d) {
    std::set<std::string> keys;
    for (const auto& [k, v] : d) keys.insert(k);
    return keys;
}

}  // namespace

// Reading the cache counts as the start of fetch and request, unless a start is already known: a
// fetch start of 5 survives a cache read at 10, while the empty request start becomes 10.
TEST(SettingsMonitoringMetricsTest, CacheReadStartFillsOnlyEmptyStarts) {
    SettingsMonitoringMetrics empty(1);
    empty.setCacheReadStart(Date{10});
    EXPECT_EQ(empty.fetchStart(), Date{10});
    EXPECT_EQ(empty.requestStart(), Date{10});

    SettingsMonitoringMetrics withFetch(1);
    withFetch.setFetchStart(Date{5});
    withFetch.setCacheReadStart(Date{10});
    EXPECT_EQ(withFetch.fetchStart(), Date{5});
    EXPECT_EQ(withFetch.requestStart(), Date{10});
}

// A record needs a fetch start. If either init time is set, both must be, together with a cache
// read start.
TEST(SettingsMonitoringMetricsTest, ValidityRule) {
    struct Case {
        bool fetch, initStart, initEnd, cacheRead;
        bool valid;
    };
    // No row sets a cache read, since that would also fill the fetch start and blur the rows. The
    // valid init case follows the loop.
    const Case cases[] = {
        {true, false, false, false, true},   // network measurement
        {false, false, false, false, false}, // no fetch start
        {true, true, true, false, false},    // init without cache read
        {true, false, true, false, false},   // init end without start
        {true, true, false, false, false},   // init start without end
    };
    for (const auto& c : cases) {
        SettingsMonitoringMetrics m(3);
        if (c.fetch) m.setFetchStart(Date{1});
        if (c.initStart) m.setSdkInitStart(Date{1});
        if (c.initEnd) m.setSdkInitEnd(Date{2});
        if (c.cacheRead) m.setCacheReadStart(Date{1});
        EXPECT_EQ(m.isValid(), c.valid) << c.fetch << c.initStart << c.initEnd << c.cacheRead;
        // encode() applies the same rule and returns an error for an invalid record.
        EXPECT_EQ(m.encode().ok(), c.valid);
    }
    SettingsMonitoringMetrics init(1);
    init.setSdkInitStart(Date{1});
    // Also supplies the fetch start, so this record is valid without a call to setFetchStart().
    init.setCacheReadStart(Date{1});
    init.setSdkInitEnd(Date{2});
    EXPECT_TRUE(init.isValid());
    EXPECT_FALSE(SettingsMonitoringMetrics(std::nullopt).isValid());
}

// Times are encoded as whole milliseconds, so 1.5 s becomes 1500, and unset fields have no key at
// all.
TEST(SettingsMonitoringMetricsTest, MinimalRecordEncodesTwoKeys) {
    SettingsMonitoringMetrics m(1);
    m.setFetchStart(Date{1.5});
    auto encoded = m.encode();
    ASSERT_TRUE(encoded.ok());
    const auto& d = *encoded->asDictionary();
    EXPECT_EQ(keysOf(d), (std::set<std::string>{"fetch_start", "request_index"}));
    EXPECT_EQ(d.at("fetch_start"), Value::number(std::int64_t{1500}));
    EXPECT_EQ(d.at("request_index"), Value::number(std::int64_t{1}));
}

TEST(SettingsMonitoringMetricsTest, EncodesEveryKindUnderItsKey) {
    SettingsMonitoringMetrics m(7);
    // 0.9 ms becomes 0, and the end time's 123.9 ms becomes 123: fractions are cut off, where
    // rounding would give 1 and 124.
    m.setFetchStart(Date{0.0009});
    m.setEnd(Date{1767225600.1239});
    m.setResponseStatus(200);
    m.setTransferSize(321);
    m.setHttpVersion(std::string("http/1.1"));
    m.setCellOperator(std::string("26201"));
    m.setTlsVersion(settingsMonitoringNetworkTLSVersionFrom(std::uint16_t{0xFEFD}));
    m.setTlsCipher(settingsMonitoringNetworkCipherSuiteFrom(std::uint16_t{0x1301}));
    // The text differs from the enumerator's name: unavailable is written as "miss".
    m.setLocalCacheHitStatus(SettingsMonitoringCacheHitStatus::unavailable);
    m.setAppVisibility(SettingsMonitoringAppVisibility::hidden);
    auto encoded = m.encode();
    ASSERT_TRUE(encoded.ok());
    auto dict = asJSONDictionary(*encoded);
    ASSERT_TRUE(dict.ok());
    // The event payload as it leaves the library.
    Dictionary expected{
        {"fetch_start", Value::number(std::int64_t{0})},
        {"end", Value::number(std::int64_t{1767225600123})},
        {"request_index", Value::number(std::int64_t{7})},
        {"response_status", Value::number(std::int64_t{200})},
        {"transfer_size", Value::number(std::int64_t{321})},
        {"protocol", Value("http/1.1")},
        {"operator", Value("26201")},
        {"tls_version", Value("dtlsv1.2")},
        {"tls_cipher", Value("aes-128-gcm-sha256")},
        {"local_cache_hit_status", Value("miss")},
        {"app_visibility", Value("hidden")},
    };
    EXPECT_EQ(Value(*dict), Value(expected));
    // 1767225600123 does not fit in 32 bits, so the value has to come through as a 64-bit integer.
    EXPECT_TRUE((*dict)["end"].int64Value().has_value());
}

// Numbers and texts outside the known sets give an empty result instead of a default, and texts
// must match exactly, including case.
TEST(SettingsMonitoringMetricsTest, ValueSetsAcceptOnlyTheirNumbersAndTexts) {
    EXPECT_FALSE(settingsMonitoringNetworkCipherSuiteFrom(std::uint16_t{0x1304}));
    EXPECT_EQ(stringValue(*settingsMonitoringNetworkCipherSuiteFrom(std::uint16_t{0xCCA9})),
              "ecdhe-ecdsa-with-chacha20-poly1305-sha256");
    EXPECT_EQ(stringValue(*settingsMonitoringNetworkCipherSuiteFrom(std::uint16_t{0x000A})), "rsa-with-3des-ede-cbc-sha");
    EXPECT_FALSE(settingsMonitoringNetworkTLSVersionFrom(std::uint16_t{0x0300}));
    EXPECT_EQ(settingsMonitoringNetworkTLSVersionFrom(std::uint16_t{0x0304}), SettingsMonitoringNetworkTLSVersion::tlsV13);
    // The accepted text is "local"; the enumerator's own name is refused in the next check.
    EXPECT_EQ(settingsMonitoringCacheHitStatusFrom("local"), SettingsMonitoringCacheHitStatus::available);
    EXPECT_FALSE(settingsMonitoringCacheHitStatusFrom("available"));
    EXPECT_FALSE(settingsMonitoringAppVisibilityFrom("Visible"));

    // Here too the key text and the enumerator differ, so renaming one must leave the other alone.
    EXPECT_EQ(SettingsMonitoringMetrics::codingKeyFrom("protocol"), SettingsMonitoringMetrics::CodingKeys::httpVersion);
    EXPECT_FALSE(SettingsMonitoringMetrics::codingKeyFrom("http_version"));
    EXPECT_EQ(SettingsMonitoringMetrics::stringValue(SettingsMonitoringMetrics::CodingKeys::responseEtag), "response_etag");
}

// Starting again replaces an unfinished record without reporting it, yet the index still moves on,
// so only number 2 is reported. Finishing clears the current record, which leaves the second
// finish() nothing to report.
TEST(SettingsMonitoringCollectorTest, NumbersMeasurementsAndReportsEachOnce) {
    std::vector<std::shared_ptr<SettingsMonitoringMetrics>> reported;
    SettingsMonitoringCollector collector([&](auto m) { reported.push_back(m); });
    EXPECT_FALSE(collector.metrics());
    collector.start();
    auto first = collector.metrics();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->requestIndex(), 1);
    EXPECT_FALSE(first->fetchStart());
    collector.start();
    EXPECT_NE(collector.metrics(), first);
    EXPECT_EQ(collector.metrics()->requestIndex(), 2);
    collector.finish();
    collector.finish();
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0]->requestIndex(), 2);
    EXPECT_FALSE(collector.metrics());
}

// Eight threads compete for one record and exactly one may take it. The counter is atomic so that
// a double report would be counted properly instead of being a data race.
TEST(SettingsMonitoringCollectorTest, ConcurrentFinishReportsOnce) {
    std::atomic<int> calls{0};
    SettingsMonitoringCollector collector([&](auto) { ++calls; });
    collector.start();
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { collector.finish(); });
    // All threads must have ended before the count is read, or a late second call could be missed.
    for (auto& t : threads) t.join();
    EXPECT_EQ(calls.load(), 1);
}
