/*
 * Runs a settings handler against a local collector server and checks what it sends, stores and
 * reports. The fixture starts the collector, each test scripts the answers for "/settings", and
 * makeHandler() wires the handler to recording or hand-driven collaborators before the test starts
 * it. Requests finish asynchronously, so tests poll with waitUntil() and drain the main queue
 * before they check that something did not happen. Retry timers run on a manual clock, which lets
 * a test step to just before and just after a deadline. Stored defaults carry state from one
 * handler to the next.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <utility>
#include <thread>
#include <functional>

#include "platform/dispatch/Clock.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/network/URLError.hpp"
#include "platform/network/URLProtocol.hpp"
#include "platform/network/URLSessionConfiguration.hpp"
#include "support/Collector.hpp"
#include "support/PlatformFixture.hpp"
#include "support/TestCertificate.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/Settings/OVSettingsHandler.hpp"
#include "tresk/Main/Settings/SettingsMonitoringMetrics.hpp"

using namespace tresk;
using ovtest::Collector;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::Value;

namespace {

// The null entry is there on purpose: storedWithRecord() erases "gone" from the expected value, so
// the tests fail if a null reaches storage.
const char* kBody = R"({"experiments":[{"name":"e","variant":"B"}],"segments":["s"],"color":"red","gone":null})";

struct NoGps final : OVSettingsRequestLocationResolving {
    bool locationResolvedFromGps() override { return false; }
    std::string countryCode() override { return ""; }
};

// Keeps the codes in a list instead of the last one alone, so a code reported twice shows up in
// the comparison.
struct RecordingLocationSaver final : OVSettingsHandlerLocationSaving {
    std::mutex mutex;
    std::vector<std::string> codes;
    void didReceiveCountryCode(const std::string& code) override {
        std::lock_guard guard(mutex);
        codes.push_back(code);
    }
    void didReceiveLatitude(const std::string&, const std::string&) override {}
};

struct Unknown final : SubscriptionStatusChecking {
    OVAnalyticsSubscriptionStatus subscriptionStatus() const override { return OVAnalyticsSubscriptionStatus::unknown; }
};

// A network monitor the test switches by hand.
struct ManualNetwork final : NetworkObserving {
    // Guards the observer list, as observers may be added on a different thread from the one that
    // calls deliver().
    std::mutex mutex;
    std::vector<NetworkObserver> observers;
    // The polled status stays reachable whatever deliver() sends; a delivered status reaches the
    // observers alone.
    NetworkStatus networkStatus() override { return NetworkStatus::reachableViaEthernetOrWiFi; }
    void addObserver(NetworkObserver observer) override {
        std::lock_guard guard(mutex);
        observers.push_back(std::move(observer));
    }
    // Observers run with the lock held, and std::mutex is not recursive, so an observer must not
    // call addObserver() on this object from its callback.
    void deliver(NetworkStatus status) {
        std::lock_guard guard(mutex);
        for (auto& o : observers) o(status);
    }
};

// Fails the first request it sees as if the device were offline, then lets requests through.
struct OfflineOnce final : platform::network::URLProtocolClass {
    // Mutable because canInitWithRequest() is const yet has to remember that it was asked; atomic
    // because the test polls it while a request may be starting elsewhere.
    mutable std::atomic<bool> used{false};
    // exchange() returns the previous value, so the first query gets true and later ones get
    // false. Asking is what uses up the failure, not loading.
    bool canInitWithRequest(const platform::network::URLRequest&) const override { return !used.exchange(true); }
    std::shared_ptr<platform::network::URLProtocol> makeProtocol(
        platform::network::URLRequest request, std::shared_ptr<platform::network::URLProtocolClient> client) const override;
};

struct OfflineProtocol final : platform::network::URLProtocol {
    using URLProtocol::URLProtocol;
    // Reports the error straight away without opening a connection, so the failed attempt never
    // counts in the collector's requests.
    void startLoading() override {
        client()->urlProtocolDidFailWithError(*this, platform::network::urlError(
                                                         platform::network::NSURLErrorNotConnectedToInternet, "offline"));
    }
    void stopLoading() override {}
};

// Defined outside the class because make_shared needs the complete OfflineProtocol type, which is
// declared after OfflineOnce.
std::shared_ptr<platform::network::URLProtocol> OfflineOnce::makeProtocol(
    platform::network::URLRequest request, std::shared_ptr<platform::network::URLProtocolClient> client) const {
    return std::make_shared<OfflineProtocol>(std::move(request), std::move(client));
}

class SettingsHandlerTest : public ovtest::PlatformFixture {
protected:
    // The platform fixture comes up first, since the collector and all later steps run on top of
    // it.
    void SetUp() override {
        PlatformFixture::SetUp();
        startCollector({});
    }
    // Takes things down in reverse order of use: the handler goes first so it is released before
    // the server it talks to and the platform fixture beneath it.
    void TearDown() override {
        handler.reset();
        collector.reset();
        PlatformFixture::TearDown();
    }
    // Stores the collector in a member and returns void, because ASSERT_TRUE can only be used in a
    // function without a return value.
    void startCollector(const Collector::Options& options) {
        std::string failure;
        collector = Collector::start(options, &failure);
        ASSERT_TRUE(collector) << failure;
    }
    // Needs a running collector, whose URL goes into the request config. Each call makes a new
    // saver and network, so their recordings start empty, while the defaults are fetched again and
    // can hold what an earlier handler stored.
    void makeHandler() {
        defaults = PlatformUserDefaults::ovanalytics();
        saver = std::make_shared<RecordingLocationSaver>();
        network = std::make_shared<ManualNetwork>();
        handler = OVSettingsHandler::make(std::make_shared<Dispatcher>(platform::dispatch::DispatchQueue::main()), defaults,
                                          saver, network, std::make_shared<SettingsRequestCreator>(std::make_shared<NoGps>()),
                                          std::make_shared<Unknown>());
        handler->setRequestConfig(std::make_shared<SettingsRequestConfig>(collector->url("/settings"), "demo", "1.0", "17.0",
                                                                          "2025-01-01", "iPhone15,2", "DEV", false, false));
    }
    Collector::Answer answer(int status, std::map<std::string, std::string> headers, std::string body) {
        Collector::Answer a;
        a.status = status;
        a.headers = std::move(headers);
        a.body = std::move(body);
        return a;
    }
    // Counts from the start of the collector, not of the handler, so a test with several handlers
    // has to compare with an earlier count.
    std::size_t requests() { return collector->received().size(); }
    // Reads the defaults directly, past the handler, so that stored and in-memory settings can be
    // checked apart.
    std::optional<Value> stored() { return defaults->objectForKey("kSettingsData"); }
    // Also true before the first request, so waits pair it with a request count, a callback or a
    // timer; alone it could pass too early.
    bool idle() { return !handler->settingsRequest(); }

    std::unique_ptr<Collector> collector;
    std::shared_ptr<PlatformUserDefaults> defaults;
    std::shared_ptr<RecordingLocationSaver> saver;
    std::shared_ptr<ManualNetwork> network;
    std::shared_ptr<OVSettingsHandler> handler;
};

// Builds the dictionary expected in storage after kBody was fetched: the null entry is gone and
// the tag record sits beside the server's own keys. The time is in seconds since 2001, the form in
// which the record is stored.
Value storedWithRecord(const std::string& tag, double secondsSince2001) {
    auto parsed = JSONSerialization::jsonObject(std::string_view(kBody));
    auto dict = *parsed->asDictionary();
    dict.erase("gone");
    dict["kSettingsConfigOptions"] = Value(Dictionary{{"eTag", Value(tag)}, {"eTagUpdatedTime", Value(secondsSince2001)}});
    return Value(dict);
}

}  // namespace

// Covers two launches: a 200 answer whose tag is stored, then a 304 answer that confirms the
// cached settings. The second launch must send the first tag and leave the stored record
// untouched.
TEST_F(SettingsHandlerTest, FirstLaunchStoresThenNextLaunchSendsTheTagAndKeepsTheRecord) {
    ASSERT_TRUE(collector->script("/settings", {answer(200, {{"ETag", "\"v1\""}, {"country-code", "DE"}}, kBody)}));
    makeHandler();
    std::atomic<int> callbackRuns{0}, afterFetch{0};
    handler->load();
    // Nothing is stored yet, so load() leaves the type at none.
    EXPECT_EQ(handler->settingsType(), OVAnalyticsSettingsType::none);
    handler->appendSettingsCallback([&] { ++callbackRuns; });
    handler->setFetchingSuccessCallback([&] { ++afterFetch; });
    handler->start();
    // A second start while the first request is under way must not add one; the count of 1 below
    // checks it.
    handler->start();
    ASSERT_TRUE(waitUntil([&] { return callbackRuns == 1 && idle(); }));
    // Lets callbacks still queued on the main queue run, so a surplus one would show in the
    // counts.
    drainMain();
    EXPECT_EQ(requests(), 1u);
    EXPECT_EQ(afterFetch.load(), 1);
    EXPECT_EQ(handler->settingsType(), OVAnalyticsSettingsType::server);
    // Callbacks are dropped once they have run, which is why the second launch appends its own.
    EXPECT_EQ(handler->settingsCallbacksCount(), 0u);
    EXPECT_EQ(saver->codes, std::vector<std::string>{"DE"});
    // The manual clock's "now" is 2026-01-01T00:00:00Z: 788918400 s after 2001-01-01.
    auto expected = storedWithRecord("\"v1\"", 788918400.0);
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(Value(*handler->settingsCache()), expected);
    // With no earlier answer there is no tag to send.
    EXPECT_FALSE(collector->received()[0].find("headers")->find("If-None-Match"));

    handler.reset();
    // Makes a rewritten record visible: had the 304 stamped it again, the stored time would be
    // 788918460 instead of 788918400.
    clock().advance(60);
    relaunch();
    // The 304 carries a different tag, so the checks below can tell whether the handler wrongly
    // takes it over. It must keep "v1", the tag that belongs to the stored body.
    ASSERT_TRUE(collector->script("/settings", {answer(304, {{"ETAG", "\"v2\""}}, "")}));
    makeHandler();
    handler->load();
    EXPECT_EQ(handler->settingsType(), OVAnalyticsSettingsType::cache);
    handler->appendSettingsCallback([&] { ++callbackRuns; });
    handler->start();
    ASSERT_TRUE(waitUntil([&] { return callbackRuns == 2 && idle(); }));
    auto received = collector->received();
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(*received[1].find("headers")->find("If-None-Match"), Value("\"v1\""));
    EXPECT_EQ(stored(), expected);
    EXPECT_EQ(handler->eTagConfig()->eTag, "\"v1\"");
    // An unchanged answer still counts as confirmed by the server, so the type moves on from cache
    // although the content stayed the same.
    EXPECT_EQ(handler->settingsType(), OVAnalyticsSettingsType::server);
}

// No tag, or one that no request could send back (a CR would end the header line): no record,
// and the next request goes out without "If-None-Match" rather than being refused.
TEST_F(SettingsHandlerTest, AnswerWithoutAUsableTagDropsTheRecordAndTheNextRequestSendsNone) {
    // The body brings its own entry under the key that holds the tag record. It must be removed,
    // or the server's content would be read back as a stored tag.
    std::string body = R"({"experiments":[],"segments":[],"kSettingsConfigOptions":{"eTag":"forged"}})";
    const std::map<std::string, std::string> answerHeaders[] = {{}, {{"ETag", "\"v1\"\rX-Injected: 1"}}};
    for (const auto& headers : answerHeaders) {
        // Two answers per round: the first has the headers under test, the second serves the
        // follow-up request that shows what was remembered.
        ASSERT_TRUE(collector->script("/settings", {answer(200, headers, body), answer(200, {}, body)}));
        // The collector keeps counting across rounds, so each round measures from here.
        std::size_t before = requests();
        makeHandler();
        handler->start();
        ASSERT_TRUE(waitUntil([&] { return requests() == before + 1 && idle(); }));
        EXPECT_EQ(handler->settingsType(), OVAnalyticsSettingsType::server);
        EXPECT_FALSE(stored()->find("kSettingsConfigOptions"));
        EXPECT_FALSE(handler->eTagConfig());
        handler->requestSettings();
        ASSERT_TRUE(waitUntil([&] { return requests() == before + 2 && idle(); }));
        // Received requests are indexed from zero, so before + 1 is the second request of this
        // round.
        EXPECT_FALSE(collector->received()[before + 1].find("headers")->find("If-None-Match"));
        handler.reset();
    }
}

// Reads the fixture's manual clock; its first reading on the arming thread first runs `hook` and
// comes out 5 s late, so a second caller can step in between a check and a stamp.
struct HookedClock final : platform::dispatch::Clock {
    // Arms the thread that constructs it, so this must be built on the thread that will make the
    // first request.
    HookedClock(platform::dispatch::ManualClock& inner, std::function<void()> hook)
        : inner(inner), hook(std::move(hook)), armedThread(std::this_thread::get_id()) {}
    double now() override {
        if (std::this_thread::get_id() == armedThread && hook) {
            // Empties the hook before calling it. The hook itself can read the clock on this same
            // thread, and would otherwise call itself without end.
            std::exchange(hook, nullptr)();
            return inner.now() + 5;
        }
        return inner.now();
    }
    // Timers go to the inner clock unchanged, so they stay under the test's control.
    void schedule(double delay, std::shared_ptr<platform::dispatch::DispatchQueue> queue,
                  platform::dispatch::WorkItemRef item) override {
        inner.schedule(delay, std::move(queue), std::move(item));
    }
    platform::dispatch::ManualClock& inner;
    std::function<void()> hook;
    std::thread::id armedThread;
};

// Interleaves two callers on one thread: the second calls requestSettings() from inside the first
// caller's clock reading. It must find the request already claimed and leave without sending or
// stamping.
TEST_F(SettingsHandlerTest, ASecondCallerWhileOneStartsNeitherRequestsNorMovesTheFetchStart) {
    ASSERT_TRUE(collector->script("/settings", {answer(200, {}, kBody)}));
    makeHandler();
    auto metrics = std::make_shared<SettingsMonitoringMetrics>(1);
    handler->setSettingsMetrics(metrics);
    std::optional<platform::foundation::Date> startSeenBySecondCaller;
    auto manual = platform::dispatch::Clock::current();
    // Installed after the handler and metrics exist, so that building them cannot use up the
    // single hook.
    platform::dispatch::Clock::install(std::make_shared<HookedClock>(clock(), [&] {
        handler->requestSettings();  // while the first caller stamps its start
        // Read while the first caller still waits for its time, so a value here could only come
        // from the second caller.
        startSeenBySecondCaller = metrics->fetchStart();
    }));
    handler->requestSettings();
    // Puts the fixture's clock back before waiting, as the hook refers to local variables of this
    // test.
    platform::dispatch::Clock::install(manual);
    ASSERT_TRUE(waitUntil([&] { return requests() == 1 && idle(); }));
    EXPECT_FALSE(startSeenBySecondCaller);  // the second caller stamped nothing
    EXPECT_EQ(requests(), 1u);
}

// With no settings loaded, each failure plans another try and the delay doubles from 0.5 s up to a
// limit of 10 s. After 8 s doubling would give 16 s, so 10 is expected, and the second 10 shows
// that it stays there.
TEST_F(SettingsHandlerTest, RetriesBackOffWhileNothingIsLoaded) {
    Collector::Answer failing;
    failing.status = 500;
    ASSERT_TRUE(collector->setDefault("/settings", failing));
    makeHandler();
    handler->start();
    const double delays[] = {0.5, 1, 2, 4, 8, 10, 10};
    std::size_t expected = 1;
    for (double delay : delays) {
        // The timer must be pending before the clock moves; otherwise the step would pass before
        // the retry was planned and the test would hang on a request that is not due.
        ASSERT_TRUE(waitUntil([&] { return requests() == expected && idle() && clock().pendingTimers() == 1; }))
            << "after " << expected << " requests";
        // Stops 0.01 s short to show that the retry is not early, then covers the rest to show
        // that it is not late.
        clock().advance(delay - 0.01);
        EXPECT_EQ(requests(), expected) << delay;
        clock().advance(0.01);
        ++expected;
        ASSERT_TRUE(waitUntil([&] { return requests() == expected; })) << delay;
    }
}

// The first answer asks for a wait of 3 s, which must replace the usual first delay of 0.5 s.
// Later requests get the default 503 answer.
TEST_F(SettingsHandlerTest, RateLimitWaitsWhatTheServerAsksAndCacheStopsRetries) {
    ASSERT_TRUE(collector->script("/settings", {answer(429, {{"x-ratelimit-reset", "3"}}, "")}));
    Collector::Answer failing;
    failing.status = 503;
    ASSERT_TRUE(collector->setDefault("/settings", failing));
    makeHandler();
    handler->start();
    ASSERT_TRUE(waitUntil([&] { return idle() && clock().pendingTimers() == 1; }));
    // At 2.99 s the normal first retry would long have fired, so a count of 1 proves that the
    // server's figure is in use.
    clock().advance(2.99);
    EXPECT_EQ(requests(), 1u);
    clock().advance(0.01);
    ASSERT_TRUE(waitUntil([&] { return requests() == 2 && idle() && clock().pendingTimers() == 1; }));

    // Settings arrive from the cache meanwhile: the planned retry fires but sends nothing.
    defaults->setObject(Value(Dictionary{{"experiments", Value(platform::foundation::Array{})}}), "kSettingsData");
    handler->load();
    // 3 s is longer than the first two back-off steps of 0.5 s and 1 s, so the planned retry comes
    // due here.
    clock().advance(3);
    drainMain();
    EXPECT_EQ(requests(), 2u);
}

// The clock is never advanced, so the second attempt can only come from the network report and not
// from the retry timer.
TEST_F(SettingsHandlerTest, RetriesAtOnceWhenTheNetworkReturns) {
    auto offline = std::make_shared<OfflineOnce>();
    ASSERT_TRUE(collector->script("/settings", {answer(200, {}, kBody)}));
    makeHandler();
    auto configuration = platform::network::URLSessionConfiguration::defaultConfiguration();
    configuration.protocolClasses = {offline};
    // Set before start(), so that the first request already goes through the offline protocol.
    handler->setSessionConfiguration(configuration);
    handler->start();
    ASSERT_TRUE(waitUntil([&] { return offline->used && idle() && clock().pendingTimers() == 1; }));
    EXPECT_EQ(requests(), 0u);
    network->deliver(NetworkStatus::reachableViaEthernetOrWiFi);
    ASSERT_TRUE(waitUntil([&] { return handler->settingsType() == OVAnalyticsSettingsType::server; }));
    EXPECT_EQ(requests(), 1u);
}

// A missing config cannot be cured by waiting, so the handler must end up idle with no timer.
// Checking the timer matters: an idle handler with one pending would still be retrying.
TEST_F(SettingsHandlerTest, MissingConfigFailsWithoutRetry) {
    makeHandler();
    handler->setRequestConfig(nullptr);
    handler->start();
    drainMain();
    EXPECT_TRUE(idle());
    EXPECT_EQ(clock().pendingTimers(), 0u);
    EXPECT_EQ(requests(), 0u);
}

// Once listening has stopped, an answer is still written to the defaults for the next launch and
// the fetch callback runs. The in-memory cache, the settings type and the settings callbacks stay
// as they were.
TEST_F(SettingsHandlerTest, StoppedListeningStillStoresButRunsNoCallbacks) {
    ASSERT_TRUE(collector->script("/settings", {answer(200, {{"etag", "t1"}}, kBody)}));
    makeHandler();
    std::atomic<int> runs{0}, afterFetch{0};
    handler->appendSettingsCallback([&] { ++runs; });
    handler->setFetchingSuccessCallback([&] { ++afterFetch; });
    handler->setStoppedListeningToSettings(true);
    handler->start();
    ASSERT_TRUE(waitUntil([&] { return afterFetch == 1 && idle(); }));
    drainMain();
    EXPECT_EQ(runs.load(), 0);
    EXPECT_EQ(handler->settingsType(), OVAnalyticsSettingsType::none);
    EXPECT_FALSE(handler->settingsCache());
    EXPECT_TRUE(stored());
}

// Swaps the plain collector for one that speaks TLS, so that connection measurements have a
// handshake to report.
class SettingsHandlerHTTPSTest : public SettingsHandlerTest {
protected:
    void SetUp() override {
        // Calls the base fixture directly, because SettingsHandlerTest::SetUp() would start a
        // plain collector first.
        PlatformFixture::SetUp();
        certificate = ovtest::TestCertificate::make();
        ASSERT_TRUE(certificate);
        Collector::Options options;
        options.certificatePath = certificate->certificatePath();
        options.keyPath = certificate->keyPath();
        startCollector(options);
        // Sessions verify the server against this file, so it has to be set before a request is
        // made.
        platform::network::URLSessionConfiguration::setDefaultCAFile(certificate->certificatePath());
    }
    // Held by the fixture for the whole test, so it outlives the collector, which TearDown()
    // releases first.
    std::unique_ptr<ovtest::TestCertificate> certificate;
};

// Checks which keys a full network fetch fills and that values which were never set leave no key
// behind. No tag was stored beforehand, so "request_etag" is among the missing ones.
TEST_F(SettingsHandlerHTTPSTest, MeasurementOfARealRequest) {
    ASSERT_TRUE(collector->script(
        "/settings", {answer(200, {{"ETag", "m1"}, {"Server-Timing", "app;dur=2"}, {"cf-cache-status", "MISS"}}, kBody)}));
    makeHandler();
    auto metrics = std::make_shared<SettingsMonitoringMetrics>(4);
    handler->setSettingsMetrics(metrics);
    std::atomic<bool> fetched{false};
    handler->setFetchingSuccessCallback([&] { fetched = true; });
    handler->start();
    ASSERT_TRUE(waitUntil([&] { return fetched.load(); }));
    // Finishes work already queued on the main queue before the metrics are encoded.
    drainMain();

    auto encoded = metrics->encode();
    ASSERT_TRUE(encoded.ok());
    auto payload = asJSONDictionary(*encoded);
    ASSERT_TRUE(payload.ok());
    const auto& d = *payload;
    std::set<std::string> keys;
    for (const auto& [k, v] : d) keys.insert(k);
    for (const char* key : {"fetch_start", "connect_start", "secure_connection_start", "connect_end", "request_start",
                            "request_end", "response_start", "response_end", "parsing_end", "cache_write_end",
                            "response_status", "transfer_size", "decoded_body_size", "local_cache_hit_status",
                            "protocol", "tls_version", "tls_cipher", "request_index", "url", "response_etag",
                            "server_timing", "cdn_cache_hit_status"}) {
        EXPECT_TRUE(keys.contains(key)) << key;
    }
    for (const char* key : {"sdk_init_start", "sdk_init_end", "response_body_start", "settings_tag", "request_etag"}) {
        EXPECT_FALSE(keys.contains(key)) << key;
    }
    EXPECT_EQ(d.at("url"), Value(collector->url("/settings").absoluteString()));
    EXPECT_EQ(d.at("response_status"), Value(200));
    // The index is the one passed to the constructor above.
    EXPECT_EQ(d.at("request_index"), Value(4));
    EXPECT_EQ(d.at("protocol"), Value("http/1.1"));
    EXPECT_EQ(d.at("local_cache_hit_status"), Value("miss"));
    EXPECT_EQ(d.at("response_etag"), Value("m1"));
    EXPECT_EQ(d.at("server_timing"), Value("app;dur=2"));
    EXPECT_EQ(d.at("cdn_cache_hit_status"), Value("MISS"));
    EXPECT_EQ(d.at("decoded_body_size"), Value(static_cast<long long>(std::string(kBody).size())));
    // Only a lower bound is checked, because the bytes beyond the body depend on what the server
    // sends.
    EXPECT_GT(*d.at("transfer_size").int64Value(), static_cast<std::int64_t>(std::string(kBody).size()));
    // Python's ssl server negotiates TLS 1.3 with OpenSSL's default suites.
    EXPECT_EQ(d.at("tls_version"), Value("tlsv1.3"));
    // Which suite is picked depends on both ends of the connection, so each of the three is
    // accepted.
    const std::set<std::string> tls13{"aes-128-gcm-sha256", "aes-256-gcm-sha384", "chacha20-poly1305-sha256"};
    EXPECT_TRUE(tls13.contains(d.at("tls_cipher").stringOr(""))) << d.at("tls_cipher").debugDescription();
    EXPECT_TRUE(d.at("fetch_start").int64Value().has_value());
}
