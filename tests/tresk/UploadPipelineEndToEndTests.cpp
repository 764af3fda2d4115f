// Stored events and reports reach the loopback collector through the real upload road: the
// collector, the senders and their schedulers, gzip, signing and the URL session, on the
// manual clock. Waiting is only for the loopback exchange itself.
#include <gtest/gtest.h>

#include <chrono>
#include <numeric>
#include <set>
#include <string>

#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/Reachability.hpp"
#include "platform/uikit/ApplicationNotifications.hpp"
#include "support/Collector.hpp"
#include "support/PlatformFixture.hpp"
#include "support/StoredEvents.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "support/StubEnvironment.hpp"
#include "tresk/Core/EventsDataCollector.hpp"
#include "tresk/Core/NetworkSession.hpp"
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreator.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsSignedRequestCreator.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/AnalyticsSenders/HttpReportsDataCollector.hpp"
#include "tresk/Main/NetworkReachabilityMonitor.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"

using namespace tresk;
using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::UUID;
using platform::foundation::Value;
namespace reach = platform::network::reachability;

namespace {

// Held by the collector and by the signer, so the collector can verify the signatures it receives.
constexpr const char* kSigningKey = "e2e-secret:e2e-public";

// Rebuilds the upload road against a real loopback server. The clock is moved by hand and sender
// work runs on `queue`, so a test moves the clock, lets the exchange happen, and drains the queue
// before it looks at a sender.
class UploadPipelineTest : public ovtest::PlatformFixture {
protected:
    // The collector starts first because `launch` asks it for the upload addresses. It isn't part
    // of a launch, so it stays up when the road is rebuilt.
    void SetUp() override {
        PlatformFixture::SetUp();
        std::string failure;
        ovtest::Collector::Options options;
        options.signingKey = kSigningKey;
        collector = ovtest::Collector::start(options, &failure);
        // A failed start returns from here without launching, which is why `shutDown` has to cope
        // with an empty queue.
        ASSERT_TRUE(collector) << failure;
        launch();
    }
    // The senders go before the server, so that none of them starts an upload to a collector
    // already gone.
    void TearDown() override {
        shutDown();
        collector.reset();
        PlatformFixture::TearDown();
    }

    /// The road of one launch over the sandbox: repository, monitor, both senders.
    void launch() {
        ovtest::StubEnvironment::registerShared();
        repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false);
        queue = platform::dispatch::DispatchQueue::make("e2e-analytics");
        dispatcher = std::make_shared<Dispatcher>(queue);

        reachability = std::make_shared<platform::network::FakeReachabilitySource>();
        // The network is set as reachable before the monitor is built on this source, so the
        // senders begin online.
        reachability->setFlags(reach::kReachable);
        monitor = std::make_shared<NetworkStatusMonitor>(std::make_shared<NetworkReachabilityMonitor>(
            std::make_shared<platform::network::Reachability>(reachability)));
        monitor->setup();

        auto plain = std::make_shared<AnalyticsRequestCreator>(NetworkSession::shared(), dispatcher, nullptr);
        auto signer = std::make_shared<DigitalSignatureBuilder>(kSigningKey, [] { return std::string("demo"); });
        // Signing is a layer over the plain creator: the plain one builds the request and the
        // transform signs it. The lambda keeps the signer alive by holding its shared pointer.
        auto signedCreator = std::make_shared<AnalyticsSignedRequestCreator>(
            plain, [signer](const platform::network::URLRequest& request) {
                return std::optional<platform::network::URLRequest>(signer->transformRequest(request));
            });
        auto storage = SenderDataStorage::of(repository);
        auto preferences = PlatformUserDefaults::ovanalytics();
        // The two senders share storage, preferences, monitor and dispatcher. They differ in
        // endpoint, data collector and the flag after the monitor, and in that events use the
        // signed creator while reports use the plain one.
        events = EventsBatchSender::make(collector->url("/events"), "demo", "apple",
                                         std::make_shared<EventsDataCollector>(storage, std::make_shared<ModelsDataMapper>(),
                                                                               dispatcher, preferences),
                                         signedCreator, monitor, true, dispatcher);
        reports = EventsBatchSender::make(collector->url("/reports"), "demo", "apple",
                                          std::make_shared<HttpReportsDataCollector>(storage, dispatcher, "demo", preferences),
                                          plain, monitor, false, dispatcher);
    }
    // Senders are released first and the queue drained afterwards, so blocks they had already
    // queued finish before the caller tears down what those blocks use.
    void shutDown() {
        events.reset();
        reports.reset();
        if (queue) drain(queue);
    }
    /// A new process over the same device: what was stored is on disk, the road is built again.
    void relaunchRoad() {
        // The order matters: pending changes are flushed to disk, the senders stop, and the
        // repository is let go before the new process is simulated. The new launch then reads from
        // disk and doesn't share state with the old repository.
        repository->flushJournal();
        shutDown();
        repository.reset();
        relaunch();
        launch();
    }

    // `stored_` carries the numbering on from one call to the next, so two calls with 150 give
    // events 0 to 299. It isn't reset by a relaunch.
    void store(int count) { ovtest::storeEvents(*repository, count, stored_); }
    /// Waits for the outcome of the upload in flight to be handled.
    bool settled(EventsBatchSender& sender) {
        // The outcome is handled on the queue, so the queue is drained before the sender is asked.
        return waitUntil([&] {
            drain(queue);
            return !sender.isSending();
        });
    }
    // Picks out the uploads for one endpoint in the order the collector lists them; tests index
    // into the result by that order.
    std::vector<Value> received(const std::string& path) {
        std::vector<Value> matching;
        for (auto& record : collector->received()) {
            if (record.find("path") && record.find("path")->stringOr("") == path) matching.push_back(record);
        }
        return matching;
    }
    // An absent key reads as an empty text, and a value that isn't a string as its debug
    // description, so failure messages show something in either case.
    static std::string field(const Value& record, const char* key) {
        const Value* v = record.find(key);
        return v ? v->stringOr(v->debugDescription()) : "";
    }
    // The record must have an "items" entry; -1 stands for one that isn't an integer.
    static std::int64_t items(const Value& record) { return record.find("items")->int64Value().value_or(-1); }
    // Header names ignore case in HTTP, so they are compared with `headerNameEquals` and not as
    // map keys.
    static std::optional<std::string> header(const Value& record, const std::string& name) {
        for (const auto& [key, value] : *record.find("headers")->asDictionary()) {
            if (platform::network::headerNameEquals(key, name)) return value.stringOr("");
        }
        return std::nullopt;
    }

    /// No upload in flight and none about to start. A success hands the start of the next batch
    /// to the queue: the sender is idle between the two, so it must stay idle across a turn of
    /// the queue as well.
    bool quiet(EventsBatchSender& sender) {
        return waitUntil([&] {
            drain(queue);
            if (sender.isSending()) return false;
            drain(queue);
            return !sender.isSending();
        });
    }
    /// Moves the clock on a minute at a time (every retry wait is a whole number of minutes),
    /// letting each upload be answered, until `done` or `limit` seconds; the seconds it took.
    double runClockUntil(EventsBatchSender& sender, const std::function<bool()>& done, double limit) {
        // The caller may just have started an upload. It has to be answered before the clock
        // moves, or its retry wait would begin at the wrong moment.
        EXPECT_TRUE(quiet(sender));
        double elapsed = 0;
        // The condition is tested before each step, so the result is 0 when it already holds.
        // Reaching the limit doesn't fail here; the caller sees it in the time returned.
        while (!done() && elapsed < limit) {
            clock().advance(60);
            elapsed += 60;
            EXPECT_TRUE(quiet(sender));
        }
        return elapsed;
    }
    /// Sends what is stored now, once; the one upload that makes, or none when it made another number.
    std::optional<Value> sendOnce(EventsBatchSender& sender, const std::string& path) {
        // Uploads from earlier in the test are counted first, so that just the new ones matter.
        const std::size_t before = received(path).size();
        sender.sendImmediatelyNeedsLimitChecking(false);
        // Waiting for the first new upload isn't enough: a second could follow it. The sender has
        // to be quiet before the count is taken, and two new uploads then give no value.
        if (!waitUntil([&] { return received(path).size() > before; }) || !quiet(sender)) return std::nullopt;
        auto uploads = received(path);
        if (uploads.size() != before + 1) return std::nullopt;
        return uploads.back();
    }
    // What the collector answered, as kept in its record, or -1 when the status isn't an integer.
    static std::int64_t status(const Value& record) {
        return record.find("answered")->find("status")->int64Value().value_or(-1);
    }

    std::unique_ptr<ovtest::Collector> collector;
    std::shared_ptr<DataRepository> repository;
    platform::dispatch::QueueRef queue;
    std::shared_ptr<Dispatcher> dispatcher;
    std::shared_ptr<platform::network::FakeReachabilitySource> reachability;
    std::shared_ptr<NetworkStatusMonitor> monitor;
    std::shared_ptr<EventsBatchSender> events;
    std::shared_ptr<EventsBatchSender> reports;
    int stored_ = 0;
};

/// Text that gzip barely shrinks, so a body carrying it stays above a limit of a few kB.
std::string incompressible(std::size_t size) {
    // Exactly 64 characters, so the mask `x & 63` below reaches each of them and stays in range.
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    text.reserve(size);
    // A fixed start makes the same text on each run. It must not be zero, since shifting and
    // xor-ing zero gives zero for ever and the text would be one repeated letter, which gzip
    // shrinks to almost nothing.
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        text += kAlphabet[x & 63];
    }
    return text;
}

// Large enough for a batch of 100 small events and far too small for the oversized text. Its
// characters carry 6 bits each, so even ideal packing leaves about 112,500 of 150,000 bytes,
// against a limit of 32,768.
constexpr std::size_t kBodyLimit = 32 * 1024;
const std::string kOversized = incompressible(150'000);

// Looks for the text anywhere in a message, and accepts warnings only, so the same words logged at
// another level don't count.
bool warned(ovtest::RecordingMessageLogger& logger, const std::string& text) {
    for (const auto& line : logger.lines())
        if (line.level.rawValue == MessageLoggingLevel::warning.rawValue && line.message.find(text) != std::string::npos) return true;
    return false;
}

}  // namespace

TEST_F(UploadPipelineTest, AnEventTooLargeForTheServerIsSetAsideAndNeverHoldsUpTheOthers) {
    auto logger = ovtest::RecordingMessageLogger::install();
    ASSERT_TRUE(collector->setBodyLimit("/events", kBodyLimit));
    store(150);
    // The half in 149.5 places this event between the 150 stored before it and the 150 stored
    // after, so it blocks the way in the middle of the backlog.
    const UUID oversized = ovtest::addEvent(*repository, "S", "oversized", 1767225600000.0 + 149.5, {{"blob", kOversized}});
    store(150);
    events->sendImmediatelyNeedsLimitChecking(false);

    // Each refusal halves the next batch, at the usual retry waits; a success restores the size.
    auto accepted = [&] {
        // Collects the numbers from accepted uploads, group by group and in order of arrival. An
        // event without a number gives -1, so the oversized one would show up if it were accepted.
        std::vector<std::int64_t> numbers;
        for (const auto& upload : received("/events")) {
            if (status(upload) != 200) continue;
            for (const auto& group : *upload.find("json")->asArray())
                for (const auto& event : *group.find("events")->asArray())
                    numbers.push_back(event.find("data")->find("n")->int64Value().value_or(-1));
        }
        return numbers;
    };
    // One event left means that the others were accepted and deleted. The limit of 3600 s lies
    // well above the expected time, so a slower run ends and fails on the numbers.
    double took = runClockUntil(*events, [&] { return repository->countOfEvents() == 1; }, 3600);
    std::vector<std::int64_t> expected(300);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_EQ(accepted(), expected) << "every small event once, in order";
    // Waits are counted from the start: the refusal at 0 retries at 120, then come 240, 480, 840,
    // 1200, 1560 and 1920, where the event is refused alone. The next full batch goes at 2280, and
    // the last 50, less than a full batch, at the tick of 2400.
    EXPECT_EQ(took, 2400) << "120 s, then 120, 240 and 360 s waits, then the send tick";
    std::vector<std::pair<std::int64_t, std::int64_t>> attempts;
    for (const auto& upload : received("/events")) attempts.emplace_back(items(upload), status(upload));
    // Events 0 to 99 pass. The next 100 hold the oversized one at position 51, so half of them,
    // 100 to 149, pass. The size is then back at 100 with the oversized event in front, and is
    // halved with rounding down until it is alone: 50, 25, 12, 6, 3, 1. After that 150 to 249 and
    // 250 to 299 pass.
    EXPECT_EQ(attempts, (std::vector<std::pair<std::int64_t, std::int64_t>>{
                            {100, 200}, {100, 413}, {50, 200}, {100, 413}, {50, 413}, {25, 413}, {12, 413}, {6, 413},
                            {3, 413}, {1, 413}, {100, 200}, {50, 200}}));

    EXPECT_EQ(repository->countOfEvents(), 1) << "kept on the device";
    EXPECT_TRUE(warned(*logger, oversized.uuidString() + " (oversized)"));

    relaunchRoad();
    // A new logger starts empty, so a warning found in it was written by the new launch.
    logger = ovtest::RecordingMessageLogger::install();
    // The limit is set again with the reset, so a renewed try of the oversized event would be
    // refused and show up as another status or another upload.
    ASSERT_TRUE(collector->reset() && collector->setBodyLimit("/events", kBodyLimit));
    store(3);
    auto later = sendOnce(*events, "/events");
    ASSERT_TRUE(later) << "one upload: the set-aside event is not tried again";
    // Three are the events just stored; the oversized one in the same batch would make it four.
    EXPECT_EQ(items(*later), 3);
    EXPECT_EQ(status(*later), 200);
    ASSERT_EQ(repository->countOfEvents(), 1);
    EXPECT_EQ(repository->fetchEventsWith(FetchParameters())[0]->objectID(), oversized);
    EXPECT_TRUE(warned(*logger, oversized.uuidString() + " (oversized)")) << "named again in the new launch";
}

TEST_F(UploadPipelineTest, AReportTooLargeForTheServerIsSetAsideAndNeverHoldsUpTheOthers) {
    auto logger = ovtest::RecordingMessageLogger::install();
    ASSERT_TRUE(collector->setBodyLimit("/reports", kBodyLimit));
    auto storeReports = [&](int from, int to) {
        for (int n = from; n < to; ++n)
            repository->addRequestInfoWith({{"url", "https://example.invalid/" + std::to_string(n)}, {"n", n}});
    };
    storeReports(0, 15);
    repository->addRequestInfoWith({{"url", "https://example.invalid/oversized"}, {"blob", kOversized}});
    // The identifier is read now, while this report is still the last one stored.
    const UUID oversized = repository->fetchRequestInfosWith(FetchParameters()).back()->objectID();
    storeReports(15, 30);
    reports->sendImmediatelyNeedsLimitChecking(false);

    auto accepted = [&] {
        // A multiset ignores the order of the reports but still shows one that was accepted twice.
        std::multiset<std::int64_t> numbers;
        for (const auto& upload : received("/reports")) {
            if (status(upload) != 200) continue;
            for (const auto& report : *upload.find("json")->at(0)->find("requests")->asArray())
                numbers.insert(report.find("n")->int64Value().value_or(-1));
        }
        return numbers;
    };
    double took = runClockUntil(*reports, [&] { return repository->countOfRequestInfos() == 1; }, 3600);
    std::multiset<std::int64_t> expected;
    for (int n = 0; n < 30; ++n) expected.insert(n);
    EXPECT_EQ(accepted(), expected) << "every small report once";
    // All 31 are refused at 0 and the first 15 pass at 120. The other 16 wait for the tick at 240,
    // where the oversized report leads them, and are halved to 8, 4, 2 and 1 at 360, 600, 960 and
    // 1320. The 15 small ones left pass at 1320 + 360 = 1680.
    EXPECT_EQ(took, 1680) << "120 s; the send tick at 240 s; then 120, 240, 360, 360 and 360 s waits";
    ASSERT_EQ(repository->countOfRequestInfos(), 1) << "kept on the device";
    EXPECT_TRUE(warned(*logger, oversized.uuidString()));

    relaunchRoad();
    logger = ovtest::RecordingMessageLogger::install();
    ASSERT_TRUE(collector->reset() && collector->setBodyLimit("/reports", kBodyLimit));
    storeReports(30, 32);
    // Reports 30 and 31 are the new ones, so an upload with two requests shows that the oversized
    // report was left out.
    auto later = sendOnce(*reports, "/reports");
    ASSERT_TRUE(later) << "one upload: the set-aside report is not tried again";
    EXPECT_EQ(status(*later), 200);
    EXPECT_EQ(later->find("json")->at(0)->find("requests")->asArray()->size(), 2u);
    ASSERT_EQ(repository->countOfRequestInfos(), 1);
    EXPECT_EQ(repository->fetchRequestInfosWith(FetchParameters())[0]->objectID(), oversized);
    EXPECT_TRUE(warned(*logger, oversized.uuidString())) << "counted again in the new launch";
}

TEST_F(UploadPipelineTest, TickUploadsSignedGzippedEventsAndDeletesThemOnceAccepted) {
    store(3);
    events->startPosting();
    // Starting happens on the queue. The tick has to be scheduled before the clock moves, or the
    // 120 s would pass without it.
    drain(queue);
    clock().advance(120);
    ASSERT_TRUE(collector->waitForRequests(1));
    // Arrival at the collector comes before the deletion, which waits for the answer to be
    // handled, so the two are awaited separately.
    ASSERT_TRUE(waitUntil([&] { return repository->countOfEvents() == 0; }));

    auto record = received("/events").at(0);
    EXPECT_EQ(field(record, "method"), "POST");
    EXPECT_EQ(*record.find("gzip_ok"), Value(true));
    EXPECT_EQ(field(record, "signature"), "valid");
    // The collector's own list of shape errors is printed when the check fails.
    EXPECT_EQ(*record.find("shape_ok"), Value(true)) << field(record, "shape_errors");
    EXPECT_EQ(items(record), 3);
    EXPECT_EQ(header(record, "User-Agent"), "Orvanta-10.x");
    // The lock header belongs to reports; events are told apart by having a signature and no such
    // header.
    EXPECT_FALSE(header(record, "x-lock"));
    EXPECT_TRUE(header(record, "install-date"));
}

TEST_F(UploadPipelineTest, BacklogDrainsInFullBatchesAndTheRestWaitsForTheTick) {
    store(250);
    events->sendIfNeeded();
    // Two full batches follow each other without the clock moving, 250 - 100 - 100 = 50. The rest
    // is less than a full batch and stays until the tick.
    ASSERT_TRUE(waitUntil([&] { return repository->countOfEvents() == 50; }));
    // The count can drop before the sender has finished with the answer, so it must be idle before
    // the uploads are counted.
    ASSERT_TRUE(settled(*events));
    auto uploads = received("/events");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(items(uploads[0]), 100);
    EXPECT_EQ(items(uploads[1]), 100);

    clock().advance(120);
    ASSERT_TRUE(collector->waitForRequests(3));
    ASSERT_TRUE(waitUntil([&] { return repository->countOfEvents() == 0; }));
    EXPECT_EQ(items(received("/events").at(2)), 50);
}

TEST_F(UploadPipelineTest, ServerErrorsRetryTheSameBodyAtDoublingIntervalsWhileNewerEventsWait) {
    ovtest::Collector::Answer failure;
    failure.status = 500;
    // Three scripted failures cover the first try and two retries; the third retry finds the
    // script used up and gets the normal answer.
    ASSERT_TRUE(collector->script("/events", {failure, failure, failure}));
    store(2);
    events->sendImmediatelyNeedsLimitChecking(false);
    ASSERT_TRUE(collector->waitForRequests(1));
    ASSERT_TRUE(settled(*events));
    // Stored while a retry is pending. The retry has to repeat the two older events and not take
    // these three in.
    store(3);

    std::size_t seen = 1;
    // The third wait is 360 s and not 480: the growth stops there, as the repeated 360 s waits of
    // the oversized events also show.
    for (double wait : {120.0, 240.0, 360.0}) {
        // Stopping one second short proves that the retry isn't early, and the last second that it
        // isn't late.
        clock().advance(wait - 1);
        EXPECT_FALSE(events->isSending()) << "retry before " << wait << " s";
        clock().advance(1);
        ASSERT_TRUE(collector->waitForRequests(++seen)) << "retry after " << wait << " s";
        ASSERT_TRUE(settled(*events));
    }
    // The two retried events are deleted and the three newer ones remain.
    ASSERT_TRUE(waitUntil([&] { return repository->countOfEvents() == 3; }));
    auto uploads = received("/events");
    ASSERT_EQ(uploads.size(), 4u);
    for (const auto& upload : uploads) {
        // One first try and three retries make four uploads, alike in count and in text.
        EXPECT_EQ(items(upload), 2);
        EXPECT_EQ(field(upload, "body_text"), field(uploads[0], "body_text"));
    }
}

TEST_F(UploadPipelineTest, RateLimitWaitsTheDelayTakenFromTheHeaders) {
    ovtest::Collector::Answer limited;
    limited.status = 429;
    // The expected wait is 6 s: 30 s until the reset shared by 5 remaining requests gives 6 s
    // each, and 10 requests in a window of 60 s come to the same pace.
    limited.headers = {{"x-ratelimit-reset", "30"}, {"x-ratelimit-remaining", "5"}, {"x-ratelimit-policy", "10;w=60"}};
    ASSERT_TRUE(collector->script("/events", {limited}));
    store(1);
    events->sendImmediatelyNeedsLimitChecking(false);
    ASSERT_TRUE(collector->waitForRequests(1));
    ASSERT_TRUE(settled(*events));

    // Just before 6 s nothing may be sent; the last tenth brings the retry.
    clock().advance(5.9);
    EXPECT_FALSE(events->isSending());
    clock().advance(0.1);
    ASSERT_TRUE(collector->waitForRequests(2));
    ASSERT_TRUE(waitUntil([&] { return repository->countOfEvents() == 0; }));
}

TEST_F(UploadPipelineTest, LostConnectionWaits20SecondsOrUntilTheNetworkReturns) {
    ovtest::Collector::Answer dropped;
    // The connection is closed without an answer, so the sender sees a network failure and not a
    // status code. Two drops are scripted, one for each way of ending the wait.
    dropped.drop = true;
    ASSERT_TRUE(collector->script("/events", {dropped, dropped}));
    store(1);
    events->sendImmediatelyNeedsLimitChecking(false);
    ASSERT_TRUE(collector->waitForRequests(1));
    ASSERT_TRUE(settled(*events));
    // The wait carries a condition besides its 20 s: the network coming back ends it early.
    EXPECT_EQ(events->requestRepeater().timeIntervalToRepeat(), ConditionalTimeInterval::internetCondition(20));

    clock().advance(19.9);
    EXPECT_FALSE(events->isSending());
    clock().advance(0.1);
    ASSERT_TRUE(collector->waitForRequests(2));
    ASSERT_TRUE(settled(*events));

    // Offline, then back: the waiting retry runs at once, without the clock moving.
    reachability->setFlags(0);
    reachability->setFlags(reach::kReachable);
    ASSERT_TRUE(collector->waitForRequests(3));
    ASSERT_TRUE(waitUntil([&] { return repository->countOfEvents() == 0; }));
}

TEST_F(UploadPipelineTest, ReportsGoUnsignedWithTheLockHeader) {
    // Both reports travel in one upload, and the count falls to 0 when it is accepted.
    repository->addRequestInfoWith({{"url", "https://example.invalid/a"}, {"status", 200}});
    repository->addRequestInfoWith({{"url", "https://example.invalid/b"}, {"status", 404}});
    reports->sendImmediatelyNeedsLimitChecking(false);
    ASSERT_TRUE(collector->waitForRequests(1));
    ASSERT_TRUE(waitUntil([&] { return repository->countOfRequestInfos() == 0; }));

    auto record = received("/reports").at(0);
    EXPECT_EQ(header(record, "x-lock"), "true");
    // The collector does hold a signing key here, so "missing" says that the request came without
    // a signature, not that checking was off.
    EXPECT_EQ(field(record, "signature"), "missing");
    EXPECT_EQ(*record.find("gzip_ok"), Value(true));
}

TEST_F(UploadPipelineTest, TerminationWaitsAtMostThreeSecondsAndOnlyForEvents) {
    using Seconds = std::chrono::duration<double>;
    auto blockedFor = [&] {
        // Real time is measured, because the collector delays its answer in real time and the
        // manual clock stands still.
        auto start = std::chrono::steady_clock::now();
        platform::foundation::NotificationCenter::defaultCenter()->post(
            platform::uikit::UIApplicationWillTerminateNotification, nullptr);
        drain(queue);  // the wait, when there is one, is a block on this queue
        return Seconds(std::chrono::steady_clock::now() - start).count();
    };
    ovtest::Collector::Answer slow;
    // Twice the bound of 3 s, so an unlimited wait would clearly overrun the upper check below.
    slow.delay = 6;

    ASSERT_TRUE(collector->script("/reports", {slow}));
    repository->addRequestInfoWith({{"url", "https://example.invalid/a"}});
    reports->sendImmediatelyNeedsLimitChecking(false);
    // The upload has to be in flight when the notification is posted, or there would be nothing to
    // wait for in either case.
    ASSERT_TRUE(collector->waitForRequests(1));
    // Waiting for an upload means waiting out the 3 s bound (the answer takes 6 s): what tells
    // the two apart is that bound, not how fast a loaded machine syncs the store meanwhile.
    EXPECT_LT(blockedFor(), 2.5) << "the reports upload is not waited for";

    ASSERT_TRUE(collector->script("/events", {slow}));
    store(1);
    events->sendImmediatelyNeedsLimitChecking(false);
    // The reports upload counts as the first request, so the events upload is the second.
    ASSERT_TRUE(collector->waitForRequests(2));
    double waited = blockedFor();
    // The range leaves slack around 3 s: below 2.5 the upload wasn't waited for, and from 4.5 on
    // the bound didn't hold.
    EXPECT_GE(waited, 2.5);
    EXPECT_LT(waited, 4.5) << "at most 3 s";
}
