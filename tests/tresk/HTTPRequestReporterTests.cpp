// The request reporter: what a report becomes as a stored record, its states, and reports built
// from the metrics of real loopback tasks.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>

#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLSession.hpp"
#include "platform/network/URLSessionConfiguration.hpp"
#include "support/Collector.hpp"
#include "support/ReportsFixture.hpp"
#include "support/TestCertificate.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/HttpReporter/RequestReport.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Value;
using platform::network::HeaderFields;
using platform::network::HTTPURLResponse;
using platform::network::URLRequest;

namespace {

struct RecordingSender final : EventsBatchSending {
    std::atomic<int> startPostingCalls{0};
    std::atomic<int> sendIfNeededCalls{0};
    platform::foundation::URL requestUrl() const override { return *platform::foundation::URL::fromString("http://127.0.0.1/"); }
    void setRequestUrl(platform::foundation::URL) override {}
    void startPosting() override { ++startPostingCalls; }
    void resetTimer() override {}
    void sendIfNeeded() override { ++sendIfNeededCalls; }
    void sendImmediatelyNeedsLimitChecking(bool) override {}
};

struct FixedNetworkType final : OVNetworkTypeResolving {
    std::optional<std::string> type = "WIFI";
    std::optional<std::string> provider = "26201";
    std::optional<std::string> networkType() const override { return type; }
    std::optional<std::string> networkProvider() const override { return provider; }
    std::shared_ptr<RadioInfoProviding> telephonyInfo() const override { return nullptr; }
};

URLRequest request(const std::string& url, const HeaderFields& headers = {}, std::optional<std::string> body = std::nullopt) {
    URLRequest r(platform::foundation::URL::fromString(url));
    for (const auto& [name, value] : headers) r.setValue(value, name);
    if (body) r.setHttpBody(Data(body->begin(), body->end()));
    return r;
}

Value response(long status, const HeaderFields& headers = {}) {
    return RequestReport::wrapResponse(std::make_shared<HTTPURLResponse>(std::nullopt, status, headers));
}

Value error(long code) { return RequestReport::wrapError(Error::make("NSURLErrorDomain", code, "failed")); }

class HTTPRequestReporterTest : public ovtest::ReportsFixture {
protected:
    void SetUp() override {
        ReportsFixture::SetUp();
        defaults = PlatformUserDefaults::ovanalytics();
        reporter = std::make_shared<HTTPRequestReporter>(ReporterRequestCompletionListener::shared(), repository, sender,
                                                         defaults, networkType);
    }
    /// Hands the report to the listener as the interception does.
    void deliver(const Dictionary& report) {
        onMain([&] {
            if (auto block = ReporterRequestCompletionListener::shared()->completionBlock()) block(report);
        });
    }

    std::shared_ptr<RecordingSender> sender = std::make_shared<RecordingSender>();
    std::shared_ptr<FixedNetworkType> networkType = std::make_shared<FixedNetworkType>();
    UserDefaultsRef defaults;
    std::shared_ptr<HTTPRequestReporter> reporter;
};

const char* kURL = "https://api.example.invalid/v1/items?page=2";

/// The keys every record of kURL has, with `extra` laid over them.
Dictionary record(Dictionary extra) {
    Dictionary base{{"radio_type", "WIFI"}, {"operator", "26201"}, {"local_cache", "0"}, {"url", kURL}};
    for (auto& [key, value] : extra) base[key] = std::move(value);
    return base;
}

}  // namespace

TEST_F(HTTPRequestReporterTest, ReportsBecomeRecords) {
    struct Case {
        const char* name;
        Dictionary report;
        bool debug;
        std::optional<Dictionary> expected;  ///< none: nothing is stored
    } cases[] = {
        {"measured request",
         {{"request", RequestReport::wrapRequest(request(kURL))},
          {"time", 250},
          {"ssl_time", 0.125},
          {"http_version", "h2"},
          {"request_size", 12},
          {"response_size", 100},
          {"compressed_response_size", 40},
          {"size", 100},
          {"body", "ignored"},
          // HTTP/2 names arrive in lower case.
          {"response", response(200, {{"content-type", "application/json"}, {"content-encoding", "br"}})}},
         false,
         record({{"response_time", 250},
                 {"ssl_time", 0.125},
                 {"http_version", "h2"},
                 {"request_size", 12},
                 {"response_size", 100},
                 {"compressed_response_size", 40},
                 {"response_status", 200},
                 {"response_type", "application/json"},
                 {"content_encoding", "br"}})},
        {"own cache", {{"request", RequestReport::wrapRequest(request(kURL))}, {"local_cache", "1"}, {"response_size", 7}}, false,
         record({{"local_cache", "1"}, {"response_size", 7}})},
        {"local_cache not text", {{"request", RequestReport::wrapRequest(request(kURL))}, {"local_cache", 1}}, false, record({})},
        {"time-out without response", {{"request", RequestReport::wrapRequest(request(kURL))}, {"error", error(-1001)}}, false,
         record({{"response_status", 408}})},
        {"time-out after a response",
         {{"request", RequestReport::wrapRequest(request(kURL))}, {"response", response(200)}, {"error", error(-1001)}}, false,
         record({{"response_status", 200}})},
        {"other error without response", {{"request", RequestReport::wrapRequest(request(kURL))}, {"error", error(-1009)}}, false,
         record({})},
        {"x-cache wins over cf-cache-status",
         {{"request", RequestReport::wrapRequest(request(kURL))}, {"response", response(304, {{"cf-cache-status", "HIT"}, {"X-Cache", "MISS"}})}},
         false, record({{"response_status", 304}, {"cdn_cache", "MISS"}})},
        {"x-cache of another word",
         {{"request", RequestReport::wrapRequest(request(kURL))}, {"response", response(200, {{"cf-cache-status", "HIT"}, {"x-cache", "Hit from cloudfront"}})}},
         false, record({{"response_status", 200}, {"cdn_cache", "HIT"}})},
        {"cache words are exact",
         {{"request", RequestReport::wrapRequest(request(kURL))}, {"response", response(200, {{"cf-cache-status", "hit"}, {"x-cache", " MISS"}})}},
         false, record({{"response_status", 200}})},
        {"ray_id header, exact name", {{"request", RequestReport::wrapRequest(request(kURL, {{"ray_id", "r-1"}}))}}, false,
         record({{"ray_id", "r-1"}})},
        {"ray_id in another case", {{"request", RequestReport::wrapRequest(request(kURL, {{"Ray_Id", "r-1"}}))}}, false, record({})},
        {"user and password removed",
         {{"request", RequestReport::wrapRequest(request("https://ann:s3cret@api.example.invalid/v1/items?page=2"))}}, false,
         record({})},
        {"not an HTTP response",
         {{"request", RequestReport::wrapRequest(request(kURL))},
          {"response", RequestReport::wrapResponse(std::make_shared<platform::network::URLResponse>(std::nullopt, 10))}},
         false, record({})},
        {"values JSON cannot hold are dropped",
         {{"request", RequestReport::wrapRequest(request(kURL))}, {"ssl_time", platform::foundation::Date{5.0}}, {"time", 3}}, false,
         record({{"response_time", 3}})},
        {"no request", {{"time", 250}, {"response", response(200)}}, false, std::nullopt},
        {"request of another kind", {{"request", kURL}}, false, std::nullopt},
        {"x-lock", {{"request", RequestReport::wrapRequest(request(kURL, {{"x-lock", "anything"}}))}, {"response", response(200)}}, true,
         std::nullopt},
        {"X-Lock is another key", {{"request", RequestReport::wrapRequest(request(kURL, {{"X-Lock", "true"}}))}}, false, record({})},
        {"debug",
         {{"request", RequestReport::wrapRequest(request(kURL,
                                                         {{"Accept", "*/*"},
                                                          {"authorization", "Bearer t0ken"},
                                                          {"Cookie", "sid=1"},
                                                          {"X-API-Key", "k3y"},
                                                          {"Proxy-Authorization", "Basic eA=="}},
                                                         "hello"))},
          {"response", response(201, {{"Set-Cookie", "sid=2"}, {"Content-Type", "text/plain"}})}},
         true,
         record({{"debug", true},
                 {"content_size", 5},
                 {"request",
                  Dictionary{{"header", Dictionary{{"Accept", "*/*"},
                                                   {"authorization", "[REDACTED]"},
                                                   {"Cookie", "[REDACTED]"},
                                                   {"X-API-Key", "[REDACTED]"},
                                                   {"Proxy-Authorization", "[REDACTED]"}}}}},
                 {"response", Dictionary{{"header", Dictionary{{"Set-Cookie", "[REDACTED]"}, {"Content-Type", "text/plain"}}}}},
                 {"response_status", 201},
                 {"response_type", "text/plain"}})},
        {"debug, request without header fields", {{"request", RequestReport::wrapRequest(request(kURL))}}, true,
         record({{"debug", true}, {"request", Dictionary{}}})},
    };
    reporter->start();
    for (const auto& c : cases) {
        repository->removeRequestInfosWithIDs([&] {
            std::vector<platform::foundation::UUID> ids;
            for (const auto& info : repository->fetchRequestInfosWith(FetchParameters())) ids.push_back(info->objectID());
            return ids;
        }());
        defaults->setBool(c.debug, "kEnableRequestsDebug");
        deliver(c.report);
        auto stored = storedReports();
        if (!c.expected) {
            EXPECT_TRUE(stored.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(stored.size(), 1u) << c.name;
        EXPECT_EQ(stored[0], Value(*c.expected)) << c.name << "\n  got " << stored[0].debugDescription();
    }
}

TEST_F(HTTPRequestReporterTest, UnknownNetworkTypeAndOperatorAreLeftOut) {
    networkType->type.reset();
    networkType->provider.reset();
    reporter->start();
    deliver({{"request", RequestReport::wrapRequest(request(kURL))}});
    ASSERT_EQ(storedReports().size(), 1u);
    EXPECT_EQ(storedReports()[0], Value(Dictionary{{"local_cache", "0"}, {"url", kURL}}));
}

TEST_F(HTTPRequestReporterTest, StoresOnlyWhileStarted) {
    Dictionary report{{"request", RequestReport::wrapRequest(request(kURL))}};
    platform::network::URLSessionTaskMetrics metrics;
    metrics.transactionMetrics.resize(1);
    metrics.transactionMetrics[0].request = request(kURL);
    metrics.transactionMetrics[0].response = std::make_shared<HTTPURLResponse>(std::nullopt, 200, HeaderFields{});
    auto count = [&] { return repository->countOfRequestInfos(); };

    // Undefined: the listener has no block and tasks are ignored.
    EXPECT_FALSE(ReporterRequestCompletionListener::shared()->completionBlock());
    reporter->setRequestTask(nullptr, metrics, std::nullopt);
    reporter->pause();
    EXPECT_EQ(reporter->state(), HTTPRequestReporter::State::undefined);
    EXPECT_EQ(count(), 0);

    reporter->start();
    EXPECT_EQ(reporter->state(), HTTPRequestReporter::State::started);
    EXPECT_EQ(sender->startPostingCalls, 1);
    deliver(report);
    reporter->setRequestTask(nullptr, metrics, std::nullopt);
    EXPECT_EQ(count(), 2);
    EXPECT_EQ(sender->sendIfNeededCalls, 2);

    reporter->pause();
    EXPECT_EQ(reporter->state(), HTTPRequestReporter::State::paused);
    deliver(report);
    reporter->setRequestTask(nullptr, metrics, std::nullopt);
    EXPECT_EQ(count(), 2);

    reporter->start();
    reporter->start();
    EXPECT_EQ(sender->startPostingCalls, 1) << "resuming posts nothing again";
    deliver(report);
    EXPECT_EQ(count(), 3);

    // A block that outlives its reporter does nothing.
    reporter.reset();
    deliver(report);
    EXPECT_EQ(count(), 3);
}

TEST_F(HTTPRequestReporterTest, TasksWithoutATransactionOrAResponseAreNotStored) {
    reporter->start();
    platform::network::URLSessionTaskMetrics metrics;
    reporter->setRequestTask(nullptr, metrics, std::nullopt);
    metrics.transactionMetrics.resize(2);
    metrics.transactionMetrics[0].response = std::make_shared<HTTPURLResponse>(std::nullopt, 301, HeaderFields{});
    metrics.transactionMetrics[1].request = request(kURL);  // the last one has no response
    reporter->setRequestTask(nullptr, metrics, std::nullopt);
    EXPECT_EQ(repository->countOfRequestInfos(), 0);
}

namespace {

/// Runs one real request against the loopback collector and keeps its task and metrics.
class LoopbackTaskTest : public HTTPRequestReporterTest {
protected:
    void SetUp() override {
        HTTPRequestReporterTest::SetUp();
        startCollector({});
    }
    void TearDown() override {
        collector.reset();
        HTTPRequestReporterTest::TearDown();
    }
    void startCollector(const ovtest::Collector::Options& options) {
        collector.reset();
        std::string failure;
        collector = ovtest::Collector::start(options, &failure);
        ASSERT_TRUE(collector) << failure;
    }

    struct MetricsDelegate final : platform::network::URLSessionDelegate {
        std::mutex mutex;
        std::optional<platform::network::URLSessionTaskMetrics> metrics;
        void urlSessionDidFinishCollecting(platform::network::URLSession&, platform::network::URLSessionTask&,
                                           const platform::network::URLSessionTaskMetrics& m) override {
            std::lock_guard lock(mutex);
            metrics = m;
        }
    };
    /// The metrics of a finished GET of `path`, on a new session or on `session`.
    platform::network::URLSessionTaskMetrics run(const std::string& path,
                                                 std::shared_ptr<platform::network::URLSession> session = nullptr) {
        auto delegate = std::make_shared<MetricsDelegate>();
        if (session) {
            delegate = std::static_pointer_cast<MetricsDelegate>(session->delegate());
            std::lock_guard lock(delegate->mutex);
            delegate->metrics.reset();
        } else {
            session = platform::network::URLSession::make(platform::network::URLSessionConfiguration::defaultConfiguration(), delegate);
        }
        delegates.push_back(delegate);
        task = session->dataTaskWith(URLRequest(collector->url(path)), [](auto, auto, auto) {});
        task->resume();
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard lock(delegate->mutex);
            return delegate->metrics.has_value();
        }));
        std::lock_guard lock(delegate->mutex);
        return delegate->metrics.value_or(platform::network::URLSessionTaskMetrics{});
    }

    std::unique_ptr<ovtest::Collector> collector;
    std::shared_ptr<platform::network::URLSessionTask> task;
    std::vector<std::shared_ptr<MetricsDelegate>> delegates;  // sessions hold theirs weakly
};

}  // namespace

TEST_F(LoopbackTaskTest, RecordFromTheMetricsOfARealTask) {
    ovtest::Collector::Answer answer;
    answer.headers = {{"Content-Type", "text/plain"}, {"X-Cache", "HIT"}};
    answer.body = "hello world";
    ASSERT_TRUE(collector->script("/items", {answer}));
    auto metrics = run("/items");
    ASSERT_EQ(metrics.transactionMetrics.size(), 1u);

    reporter->start();
    reporter->setRequestTask(task, metrics, Dictionary{{"local_cache", "1"}, {"screen", "home"}});
    auto stored = storedReports();
    ASSERT_EQ(stored.size(), 1u);
    auto expected = Dictionary{{"radio_type", "WIFI"},
                               {"operator", "26201"},
                               {"url", collector->url("/items").absoluteString()},
                               {"local_cache", "1"},
                               {"http_version", "http/1.1"},
                               {"ssl_time", 0.0},
                               {"response_size", 11},
                               {"compressed_response_size", 11},
                               {"response_status", 200},
                               {"response_type", "text/plain"},
                               {"cdn_cache", "HIT"},
                               {"response_time", static_cast<long long>(std::trunc(metrics.taskInterval.duration * 1000))}};
    EXPECT_EQ(stored[0], Value(expected)) << stored[0].debugDescription();
}

TEST_F(LoopbackTaskTest, TLSTimeAndSizesOverTransactionsOfHTTPSTasks) {
    auto certificate = ovtest::TestCertificate::make();
    ASSERT_TRUE(certificate);
    ovtest::Collector::Options options;
    options.certificatePath = certificate->certificatePath();
    options.keyPath = certificate->keyPath();
    startCollector(options);
    platform::network::URLSessionConfiguration::setDefaultCAFile(certificate->certificatePath());
    ovtest::Collector::Answer first, second;
    first.body = "moved";
    second.body = "the final body";
    ASSERT_TRUE(collector->script("/from", {first}));
    ASSERT_TRUE(collector->script("/to", {second}));

    // A fresh connection with its handshake, then one that reuses it.
    delegates.push_back(std::make_shared<MetricsDelegate>());
    auto session = platform::network::URLSession::make(platform::network::URLSessionConfiguration::defaultConfiguration(),
                                                       delegates.back());
    auto handshake = run("/from", session);
    auto reused = run("/to", session);
    ASSERT_EQ(handshake.transactionMetrics.size(), 1u);
    ASSERT_EQ(reused.transactionMetrics.size(), 1u);
    const auto& tls = handshake.transactionMetrics[0];
    ASSERT_TRUE(tls.secureConnectionStartDate && tls.secureConnectionEndDate);
    ASSERT_TRUE(reused.transactionMetrics[0].isReusedConnection);
    ASSERT_FALSE(reused.transactionMetrics[0].secureConnectionStartDate);

    reporter->start();
    reporter->setRequestTask(task, handshake, std::nullopt);
    // The two real transactions as one task that was redirected onto the open connection.
    auto redirected = reused;
    redirected.transactionMetrics.insert(redirected.transactionMetrics.begin(), tls);
    reporter->setRequestTask(task, redirected, std::nullopt);

    auto stored = storedReports();
    ASSERT_EQ(stored.size(), 2u);
    double handshakeSeconds = tls.secureConnectionEndDate->timeIntervalSince(*tls.secureConnectionStartDate);
    EXPECT_GT(handshakeSeconds, 0.0);
    for (const auto& record : stored) {
        EXPECT_DOUBLE_EQ(*record.find("ssl_time")->doubleValue(), handshakeSeconds) << record.debugDescription();
    }
    const Value& both = *stored[0].find("response_size") == Value(5) ? stored[1] : stored[0];
    EXPECT_EQ(*both.find("url"), Value(collector->url("/to").absoluteString()));
    EXPECT_EQ(*both.find("response_size"), Value(5 + 14));
    EXPECT_EQ(*both.find("compressed_response_size"), Value(5 + 14));
    EXPECT_EQ(*both.find("response_time"), Value(static_cast<long long>(std::trunc(reused.taskInterval.duration * 1000))));
}
