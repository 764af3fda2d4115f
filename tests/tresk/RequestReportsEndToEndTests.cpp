// Request reports over the real road: reporter, repository, reports collector, batch sender and
// URL session, to the loopback collector, on the manual clock. Waiting is only for the loopback
// exchange itself.
#include <gtest/gtest.h>

#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/Reachability.hpp"
#include "platform/telephony/CTRadioAccessTechnology.hpp"
#include "platform/telephony/TelephonyDriver.hpp"
#include "support/Collector.hpp"
#include "support/ReportsFixture.hpp"
#include "tresk/Core/NetworkSession.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreator.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/AnalyticsSenders/HttpReportsDataCollector.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/URLSession.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocol.hpp"
#include "tresk/Main/CustomHTTPProtocol/OrvantaAppProtocolURLMapper.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/HttpReporter/RequestReport.hpp"
#include "tresk/Main/NetworkReachabilityMonitor.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"
#include "tresk/Main/OVNetworkTypeResolver.hpp"
#include "tresk/Main/Settings/OVSettingsHandler.hpp"
#include "tresk/Main/Settings/SettingsRequestCreator.hpp"
#include "tresk/Main/TelephonyRadioInfoProvider.hpp"

using namespace tresk;
using platform::foundation::Dictionary;
using platform::foundation::Value;
namespace reach = platform::network::reachability;

namespace {

// Connects the real reporting chain to a collector on the loopback. Only the modem, the
// reachability flags and the clock are scripted, so a test controls what a report says about the
// network and when a timed upload starts.
class RequestReportsEndToEndTest : public ovtest::ReportsFixture {
protected:
    void SetUp() override {
        ReportsFixture::SetUp();
        std::string failure;
        collector = ovtest::Collector::start(ovtest::Collector::Options{}, &failure);
        // A fatal failure here skips the test body but not TearDown, which therefore has to cope
        // with members that were never set.
        ASSERT_TRUE(collector) << failure;

        // The modem's values come back in the reports: LTE as the radio type, and the codes 262
        // and 01 joined as the operator "26201".
        platform::telephony::TelephonyDriver::setModem(
            {{{{"data", platform::telephony::CTRadioAccessTechnologyLTE}}}, {{{"data", {"262", "01"}}}}, "data"});
        reachability = std::make_shared<platform::network::FakeReachabilitySource>();
        // Reachable over WWAN means a cellular connection, so the radio type of a report is the
        // modem's. With flags of 0 it becomes NO_INTERNET instead.
        reachability->setFlags(reach::kReachable | reach::kIsWWAN);
        monitor = std::make_shared<NetworkStatusMonitor>(std::make_shared<NetworkReachabilityMonitor>(
            std::make_shared<platform::network::Reachability>(reachability)));
        monitor->setup();
        // Lets whatever setup has put on the main queue finish before the resolver is built on the
        // monitor.
        drainMain();
        resolver = OVNetworkTypeResolver::make(nullptr, std::make_shared<TelephonyRadioInfoProvider>(), monitor);

        // The sender, its data collector and its request creator all share this queue through one
        // dispatcher, so draining it settles their pending work.
        queue = platform::dispatch::DispatchQueue::make("e2e-analytics");
        auto dispatcher = std::make_shared<Dispatcher>(queue);
        sender = EventsBatchSender::make(
            collector->url("/reports"), "demo", "apple",
            std::make_shared<HttpReportsDataCollector>(SenderDataStorage::of(repository), dispatcher, "demo"),
            std::make_shared<AnalyticsRequestCreator>(NetworkSession::shared(), dispatcher, nullptr), monitor, false, dispatcher);
        // The reporter listens through the process-wide completion listener, the same one that
        // deliver calls and that real requests report to.
        reporter = std::make_shared<HTTPRequestReporter>(ReporterRequestCompletionListener::shared(), repository, sender,
                                                         PlatformUserDefaults::ovanalytics(), resolver);
    }
    void TearDown() override {
        // The reporter holds the sender, so it goes first. The queue is then drained while the
        // collector and the base fixture's repository still exist, because work already queued may
        // use them. The queue is null if SetUp stopped early.
        reporter.reset();
        sender.reset();
        if (queue) drain(queue);
        collector.reset();
        ReportsFixture::TearDown();
    }

    // Hands a finished request's report straight to the listener's block on the main queue,
    // without any network traffic. The "time" of 42 is what the upload later shows as
    // response_time. Before the reporter has started there may be no block, and then nothing is
    // delivered. Draining the queue afterwards lets the sender react before the test looks at it.
    void deliver(const std::string& path) {
        Dictionary report{{"request", RequestReport::wrapRequest(platform::network::URLRequest(
                                          platform::foundation::URL::fromString("https://api.example.invalid" + path)))},
                          {"time", 42}};
        onMain([&] {
            if (auto block = ReporterRequestCompletionListener::shared()->completionBlock()) block(report);
        });
        drain(queue);
    }
    std::vector<Value> uploads() {
        std::vector<Value> found;
        for (auto& record : collector->received()) {
            // The collector also records settings and host requests, so only the reports path
            // counts as an upload.
            if (record.find("path")->stringOr("") == "/reports") found.push_back(record);
        }
        return found;
    }
    // Returns nullopt for an absent header, so that a test can tell it from one that is present
    // but empty. HTTP header names are case-insensitive, hence headerNameEquals instead of a plain
    // comparison.
    static std::optional<std::string> header(const Value& record, const std::string& name) {
        for (const auto& [key, value] : *record.find("headers")->asDictionary()) {
            if (platform::network::headerNameEquals(key, name)) return value.stringOr("");
        }
        return std::nullopt;
    }
    // Reads the first element of the uploaded array, which must hold a "requests" array. The
    // result is sorted so that a comparison does not depend on the order in which records were
    // read, and a record without a URL shows up as an empty string.
    static std::vector<std::string> urlsIn(const Value& upload) {
        std::vector<std::string> urls;
        for (const auto& request : *upload.find("json")->at(0)->find("requests")->asArray()) urls.push_back(request.find("url")->stringOr(""));
        std::sort(urls.begin(), urls.end());
        return urls;
    }

    std::unique_ptr<ovtest::Collector> collector;
    std::shared_ptr<platform::network::FakeReachabilitySource> reachability;
    std::shared_ptr<NetworkStatusMonitor> monitor;
    std::shared_ptr<OVNetworkTypeResolver> resolver;
    platform::dispatch::QueueRef queue;
    std::shared_ptr<EventsBatchSender> sender;
    std::shared_ptr<HTTPRequestReporter> reporter;
};

}  // namespace

TEST_F(RequestReportsEndToEndTest, AFullBatchIsUploadedInOneBodyAndDeletedOnceAccepted) {
    // With a limit of 3 the third record itself starts the upload; the clock is never advanced in
    // this test.
    sender->setRequestedItemsMaxCount(3);
    reporter->start();
    deliver("/a");
    deliver("/b");
    EXPECT_FALSE(sender->isSending()) << "two of three records send nothing";
    EXPECT_TRUE(uploads().empty());

    deliver("/c");
    ASSERT_TRUE(collector->waitForRequests(1));
    // Records are deleted only after the collector's answer has come back, which is later than the
    // arrival of the request, so each needs its own wait.
    ASSERT_TRUE(waitUntil([&] { return repository->countOfRequestInfos() == 0; }));

    auto received = uploads();
    ASSERT_EQ(received.size(), 1u);
    const Value& upload = received[0];
    EXPECT_EQ(header(upload, "x-lock"), "true");
    EXPECT_EQ(upload.find("signature")->stringOr(""), "missing");
    const Value& body = *upload.find("json");
    ASSERT_TRUE(body.isArray());
    ASSERT_EQ(body.asArray()->size(), 1u);
    // The whole dictionary is compared, so an extra header field fails the test just as a missing
    // one does.
    EXPECT_EQ(*body.at(0)->find("header"), Value(Dictionary{{"country_code", "DE"},
                                                           {"version", "1"},
                                                           {"app", "demo"},
                                                           {"platform", "apple"},
                                                           {"device_id", "DEVICE-1"},
                                                           {"new_install", false}}));
    EXPECT_EQ(urlsIn(upload), (std::vector<std::string>{"https://api.example.invalid/a", "https://api.example.invalid/b",
                                                        "https://api.example.invalid/c"}));
    for (const auto& request : *body.at(0)->find("requests")->asArray()) {
        // The URL is taken from the record itself because the sorted list above has already
        // checked it. All other fields must match exactly: 42 comes from deliver, the operator and
        // radio type from the scripted modem.
        EXPECT_EQ(request, Value(Dictionary{{"radio_type", "CTRadioAccessTechnologyLTE"},
                                            {"operator", "26201"},
                                            {"local_cache", "0"},
                                            {"response_time", 42},
                                            {"url", *request.find("url")}}));
    }
}

TEST_F(RequestReportsEndToEndTest, UndecodableRecordsDoNotBlockLaterOnes) {
    storeUndecodable();
    storeUndecodable("{\"cut off\": ");
    reporter->start();
    drain(queue);
    // Two records are too few to start an upload by count, so this one is started by the 120 s
    // interval.
    clock().advance(120);
    ASSERT_TRUE(collector->waitForRequests(1));
    ASSERT_TRUE(waitUntil([&] { return repository->countOfRequestInfos() == 0; }));
    // The upload goes out with an empty request list and the unreadable rows are deleted with it.
    // If they stayed, they would be picked up again ahead of newer records.
    EXPECT_TRUE(urlsIn(uploads().at(0)).empty());

    // Now offline: the type of the next record follows.
    reachability->setFlags(0);
    // The monitor has to learn of the change before the next record is made, since the radio type
    // is resolved from the monitor's status.
    drainMain();
    deliver("/after");
    // An empty repository does not yet mean that the sender is idle. Each round drains the queue
    // so that the end of the first upload can get through, and the clock moves only after that.
    ASSERT_TRUE(waitUntil([&] {
        drain(queue);
        return !sender->isSending();
    }));
    clock().advance(120);
    ASSERT_TRUE(collector->waitForRequests(2));
    ASSERT_TRUE(waitUntil([&] { return repository->countOfRequestInfos() == 0; }));
    auto second = uploads().at(1);
    EXPECT_EQ(urlsIn(second), std::vector<std::string>{"https://api.example.invalid/after"});
    // The fake source changes only what the monitor reports. The loopback still works, so a record
    // marked as offline can be uploaded.
    EXPECT_EQ(*second.find("json")->at(0)->find("requests")->at(0)->find("radio_type"), Value("NO_INTERNET"));
}

namespace {
// Gives the settings handler a constant subscription status, as this test does not depend on it.
struct UnknownSubscription final : SubscriptionStatusChecking {
    OVAnalyticsSubscriptionStatus subscriptionStatus() const override { return OVAnalyticsSubscriptionStatus::unknown; }
};
}  // namespace

// Follows one real settings fetch through the chain: the fetch is intercepted, stored as a single
// report and uploaded, and the upload adds no report of its own.
TEST_F(RequestReportsEndToEndTest, TheSettingsHandlersOwnRequestIsReported) {
    ovtest::Collector::Answer settings;
    settings.body = R"({"experiments": [], "segments": [], "request_stat_log": true})";
    ASSERT_TRUE(collector->script("/settings", {settings}));
    // The handler works on the main queue, unlike the sender, so the waits below have to drain the
    // main queue for it to make progress.
    auto handler = OVSettingsHandler::make(std::make_shared<Dispatcher>(platform::dispatch::DispatchQueue::main()),
                                           PlatformUserDefaults::ovanalytics(), location, monitor,
                                           std::make_shared<SettingsRequestCreator>(location),
                                           std::make_shared<UnknownSubscription>());
    handler->setRequestConfig(std::make_shared<SettingsRequestConfig>(collector->url("/settings"), "demo", "1.0", "17.0",
                                                                      "2025-01-01", "iPhone15,2", "DEV", false, false));
    handler->setHttpReporter(reporter);
    // Started ahead of the handler, because a report of the very first fetch needs the listener to
    // be in place already.
    reporter->start();
    onMain([&] { handler->start(); });
    // The fetch's metrics reach the main queue ahead of its result: once the settings are the
    // server's, every report of the fetch has been stored.
    ASSERT_TRUE(waitUntil([&] {
        drainMain();
        return handler->settingsType() == OVAnalyticsSettingsType::server;
    }));
    // The order follows the data: a report arrives on the main queue and is then passed on to the
    // analytics queue.
    drainMain();
    drain(queue);
    EXPECT_EQ(repository->countOfRequestInfos(), 1) << "the fetch is reported once";

    // What the host does before it terminates: flush the reports.
    sender->sendImmediatelyNeedsLimitChecking(false);
    // One record is below the sender's limit; passing false skips that check, so the upload starts
    // without moving the clock.
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 1 && repository->countOfRequestInfos() == 0; }));
    // Everything still pending is run and the counts are taken again. If the reports upload were
    // itself reported, a new record or a second upload would appear here.
    drainMain();
    drain(queue);
    ASSERT_TRUE(waitUntil([&] { return !sender->isSending(); }));
    EXPECT_EQ(uploads().size(), 1u);
    EXPECT_EQ(repository->countOfRequestInfos(), 0);
    auto upload = uploads().at(0);
    ASSERT_EQ(upload.find("json")->at(0)->find("requests")->asArray()->size(), 1u);
    const Value& reported = *upload.find("json")->at(0)->find("requests")->at(0);
    // rfind with position 0 tests for a prefix, so whatever follows the settings path in the URL,
    // such as a query, is left open.
    EXPECT_EQ(reported.find("url")->stringOr("").rfind(collector->url("/settings").absoluteString(), 0), 0u)
        << reported.debugDescription();
    // Unlike the reports made by deliver, this one comes from a real exchange, so it also carries
    // the status and the protocol version.
    EXPECT_EQ(*reported.find("response_status"), Value(200));
    EXPECT_EQ(*reported.find("http_version"), Value("http/1.1"));
    EXPECT_EQ(*reported.find("radio_type"), Value("CTRadioAccessTechnologyLTE"));
    // Released and drained here so that main-queue work left by the handler runs while the
    // fixture's objects still exist.
    handler.reset();
    drainMain();
}

namespace {
// Loads through the session the library's own uploads use, and waits for the end (real I/O).
void loadThroughSharedSession(platform::network::URLRequest request) {
    // The completion signals whatever the outcome, so a failed load ends the wait too and is
    // noticed by the caller's later checks. Only a load that does not complete within 15 s of real
    // time fails here.
    platform::dispatch::DispatchSemaphore done;
    NetworkSession::shared()->loadDataWith(request, [&](auto, auto, auto) { done.signal(); });
    EXPECT_TRUE(done.wait(15.0));
}
}  // namespace

TEST_F(RequestReportsEndToEndTest, OnceStartedTheHostsRequestsAndTheLibrarysUploadsAreInterceptedAndReported) {
    // The mapper is set for the whole protocol class, not for one session. Requests to the hosts
    // named here get the ray_id and the library's User-Agent; others pass through without a
    // ray_id.
    CustomHTTPProtocol::setRequestCustomMapper(std::make_shared<OrvantaAppProtocolURLMapper>(
        OrvantaAppProtocolURLMapper::MakerDomains{"localhost", "cn.localhost", "apps.localhost"}));
    reporter->start();
    // Both host requests reach the same collector. This one names it as localhost, a maker domain,
    // while collector->url gives an address that the mapper is expected to leave alone.
    const std::string makerURL = "http://localhost:" + std::to_string(collector->port()) + "/host/maker";
    loadThroughSharedSession(platform::network::URLRequest(platform::foundation::URL::fromString(makerURL)));
    loadThroughSharedSession(platform::network::URLRequest(collector->url("/host/foreign")));
    platform::network::URLRequest events(collector->url("/events"));
    events.setHttpMethod("POST");
    // The 64 bytes are found again as request_size in the report of this upload.
    events.setHttpBody(platform::foundation::Data(64, 'e'));
    loadThroughSharedSession(events);
    ASSERT_TRUE(waitUntil([&] {
        drainMain();
        return repository->countOfRequestInfos() == 3;
    }));

    sender->sendImmediatelyNeedsLimitChecking(false);
    ASSERT_TRUE(waitUntil([&] { return uploads().size() == 1 && repository->countOfRequestInfos() == 0; }));
    // uploads() returns a temporary, so the record is copied here; body and the references taken
    // from it point into this copy.
    const Value uploaded = uploads().at(0);
    const Value& body = *uploaded.find("json");
    ASSERT_EQ(body.asArray()->size(), 1u);
    EXPECT_TRUE(body.at(0)->find("header"));
    std::map<std::string, Value> byURL;
    // Keyed by URL because the order of the records is not part of the test. Two records with the
    // same URL would collapse into one and fail the size check below.
    for (const auto& record : *body.at(0)->find("requests")->asArray()) byURL[record.find("url")->stringOr("")] = record;
    ASSERT_EQ(byURL.size(), 3u);
    // Looking up an unknown URL with operator[] inserts an empty value, which the isDictionary
    // check below catches. Such an insertion does not invalidate references to other entries of a
    // std::map, so the three can be held together.
    const Value& maker = byURL[makerURL];
    const Value& foreign = byURL[collector->url("/host/foreign").absoluteString()];
    const Value& upload = byURL[collector->url("/events").absoluteString()];
    for (const Value* record : {&maker, &foreign, &upload}) {
        ASSERT_TRUE(record->isDictionary());
        EXPECT_EQ(*record->find("response_status"), Value(200));
        EXPECT_TRUE(record->find("response_time"));
        EXPECT_EQ(*record->find("radio_type"), Value("CTRadioAccessTechnologyLTE"));
    }
    ASSERT_TRUE(maker.find("ray_id"));
    // Only the prefix is fixed: the shared ray UID and an underscore. The rest of the id is left
    // open.
    EXPECT_EQ(maker.find("ray_id")->stringOr("").rfind(OrvantaAppProtocolURLMapper::rayUID() + "_", 0), 0u);
    EXPECT_FALSE(foreign.find("ray_id"));
    EXPECT_EQ(*upload.find("request_size"), Value(64));

    // Each reached the collector once, stamped only for the maker's host.
    std::map<std::string, std::vector<Value>> received;
    // Grouped by path so that the size checks also reveal a request sent twice, once by the
    // session and once by the intercepting protocol.
    for (auto& record : collector->received()) received[record.find("path")->stringOr("")].push_back(record);
    ASSERT_EQ(received["/host/maker"].size(), 1u);
    ASSERT_EQ(received["/host/foreign"].size(), 1u);
    EXPECT_EQ(header(received["/host/maker"][0], "User-Agent"), "Orvanta-10.x");
    EXPECT_TRUE(header(received["/host/maker"][0], "ray_id"));
    EXPECT_FALSE(header(received["/host/foreign"][0], "ray_id"));

    // The reports upload was intercepted too, but never stored: the next record is alone.
    loadThroughSharedSession(platform::network::URLRequest(collector->url("/host/after")));
    // The wait ends at the first record, and the drain that follows gives a surplus one the chance
    // to arrive. The exact count is checked only after that.
    ASSERT_TRUE(waitUntil([&] {
        drainMain();
        return repository->countOfRequestInfos() >= 1;
    }));
    drainMain();
    auto stored = storedReports();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(*stored[0].find("url"), Value(collector->url("/host/after").absoluteString()));
}
