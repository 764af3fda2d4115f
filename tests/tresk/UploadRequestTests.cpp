/*
 * Exercises the path of an analytics upload from a plain request to its reported outcome. The
 * tests build a request and hand it to a creator, which may sign it and then compresses it. The
 * resulting attempt is started on a queue and its outcome is read in a completion. Some tests use
 * a local collector over HTTP, while others plug in a session that keeps its handler until the
 * test replies, which makes timing controllable. Fakes and completions are touched from several
 * threads, so they keep what they record behind a mutex.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "support/Collector.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsEventsBatchRequest.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreator.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsSignedRequestCreator.hpp"

namespace {

using namespace tresk;
using platform::dispatch::DispatchQueue;
using platform::foundation::Data;
using platform::foundation::URL;
using platform::network::HTTPURLResponse;
using platform::network::URLRequest;
using ovtest::Collector;

// The adjacent raw literals join into one string with no line break between them. The signed
// upload test compares the body the collector unpacked with this same constant.
const std::string kBody =
    R"([{"header":{"session_id":"s1","language_code":"en","country_code":"US","app":"DemoApp"},)"
    R"("events":[{"event_type":"open","timestamp":1767225600000,"is_background":false,"data":{"metadata":{}}}],"attributes":[]}])";

// Headers are added in a fixed order, and the signed upload test expects these three names first
// in that order. An empty body string still sets a body, which differs from a request that has
// none.
URLRequest uploadRequest(const URL& url, const std::string& body = kBody) {
    URLRequest request(url, URLRequest::CachePolicy::useProtocolCachePolicy, 60);
    request.setHttpMethod("POST");
    request.setHttpBody(Data(body.begin(), body.end()));
    request.addValue("application/json", "Accept");
    request.setValue("application/json", "content-type");
    request.setValue("2026-01-01T00:00:00.000Z", "install-date");
    return request;
}

/// A session whose replies the test hands out.
class HeldSession : public NetworkSession {
public:
    void loadDataWith(const URLRequest&, CompletionHandler handler) override {
        std::lock_guard lock(mutex);
        // There is one slot, so a test should answer a load before it lets another begin.
        pending = std::move(handler);
    }
    bool hasPending() {
        std::lock_guard lock(mutex);
        return static_cast<bool>(pending);
    }
    // Call this only after hasPending() has returned true, since before that there is no handler
    // to run. The handler is moved out under the lock but called after the lock is released, so it
    // may use this session again without deadlocking on the non-recursive mutex.
    void reply(long status) {
        CompletionHandler handler;
        {
            std::lock_guard lock(mutex);
            handler = std::move(pending);
        }
        // No error is passed and the body is empty, so the status is what tells one reply from
        // another. The handler runs on the thread that called reply().
        handler(Data{}, std::make_shared<HTTPURLResponse>(std::nullopt, status, platform::network::HeaderFields{}), std::nullopt);
    }
    std::mutex mutex;
    CompletionHandler pending;
};

class RecordingBackgroundTasks : public BackgroundTaskRunning {
public:
    explicit RecordingBackgroundTasks(bool background) : background(background) {}
    bool applicationIsInBackground() override { return background; }
    // The fixed identifier 42 comes back in the log as "end 42", which proves that the task being
    // ended is the one begun here. The expiration handler is kept but these tests do not run it.
    BackgroundTaskIdentifier beginBackgroundTask(std::function<void()> expiration) override {
        std::lock_guard lock(mutex);
        beganOnMain = DispatchQueue::isMainThread();
        expirationHandler = std::move(expiration);
        log.push_back("begin");
        return 42;
    }
    void endBackgroundTask(BackgroundTaskIdentifier id) override {
        std::lock_guard lock(mutex);
        log.push_back("end " + std::to_string(id));
    }
    std::vector<std::string> entries() {
        std::lock_guard lock(mutex);
        return log;
    }
    // Lets a completion write into the same log as begin and end, so one list shows the order of
    // all three.
    void note(const std::string& what) {
        std::lock_guard lock(mutex);
        log.push_back(what);
    }
    // Set once at construction and then only read, so it needs no lock, unlike the fields below
    // that change during an upload.
    bool background;
    std::mutex mutex;
    std::vector<std::string> log;
    bool beganOnMain = false;
    std::function<void()> expirationHandler;
};

class UploadRequestTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        // The base fixture is set up first, before the queue is made. GoogleTest builds a new
        // fixture object per test, so no queue or dispatcher carries over from one test to the
        // next.
        PlatformFixture::SetUp();
        queue = DispatchQueue::make("test analytics queue");
        dispatcher = std::make_shared<Dispatcher>(queue);
    }

    // Held through a shared pointer that the completion copies, so a completion arriving after a
    // timed-out wait still writes to live memory. An empty outcome means the upload has not
    // finished.
    struct Completed {
        std::mutex mutex;
        std::optional<UploadOutcome> outcome;
        bool onMain = false;
    };

    // Only builds the attempt and leaves starting it to the caller, so a test can inspect the
    // finished request without sending anything.
    std::shared_ptr<AnalyticsRequest> create(const AnalyticsRequestCreating& creator, const URLRequest& request, bool wait,
                                             const std::shared_ptr<Completed>& completed) {
        return creator.createWith(request, wait, [completed](UploadOutcome outcome) {
            std::lock_guard lock(completed->mutex);
            completed->outcome = outcome;
            completed->onMain = DispatchQueue::isMainThread();
        });
    }

    // Starts the attempt on the analytics queue and blocks the test until the completion has
    // stored an outcome, for at most 20 seconds. It also checks that the completion ran on the
    // main thread.
    UploadOutcome upload(const AnalyticsRequestCreating& creator, const URLRequest& request) {
        auto completed = std::make_shared<Completed>();
        auto attempt = create(creator, request, true, completed);
        queue->async([attempt] { attempt->startRequest(); });
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard lock(completed->mutex);
            return completed->outcome.has_value();
        }, std::chrono::seconds(20)));
        std::lock_guard lock(completed->mutex);
        EXPECT_TRUE(completed->onMain);
        // After a timeout the outcome is still empty, so an app error is returned instead of
        // reading an empty optional. The failed wait above has already marked the test as failed.
        return completed->outcome.value_or(UploadOutcome(BaseResponseError::appError()));
    }

    void postWillTerminate() {
        onMain([] {
            platform::foundation::NotificationCenter::defaultCenter()->post(AnalyticsEventsBatchRequest::kWillTerminateNotification);
        });
    }

    platform::dispatch::QueueRef queue;
    std::shared_ptr<Dispatcher> dispatcher;
};

TEST_F(UploadRequestTest, SignedUploadArrivesGzippedWithAValidSignature) {
    Collector::Options options;
    // Must be the same key text that the signer below receives, or the collector could not report
    // the signature as valid.
    options.signingKey = "base-secret:pub-7";
    std::string why;
    auto collector = Collector::start(options, &why);
    ASSERT_TRUE(collector) << why;

    // With no session given, the upload travels over HTTP to the collector. Tests that need to
    // hold back a reply pass a HeldSession here instead.
    auto inner = std::make_shared<AnalyticsRequestCreator>(nullptr, dispatcher, nullptr);
    DigitalSignatureBuilder signer("base-secret:pub-7", [] { return std::string("DemoApp"); });
    // The lambda refers to the signer by reference, so the signer has to be declared before the
    // creator and outlive it.
    AnalyticsSignedRequestCreator creator(inner, [&](const URLRequest& r) { return std::optional(signer.transformRequest(r)); });

    auto completed = std::make_shared<Completed>();
    // This attempt is created for its headers and is not started, which is why the collector later
    // counts one request and not two.
    auto attempt = create(creator, uploadRequest(collector->url("/events")), true, completed);
    auto batch = std::dynamic_pointer_cast<AnalyticsEventsBatchRequest>(attempt);
    ASSERT_TRUE(batch);
    std::vector<std::string> names;
    for (const auto& [name, value] : batch->request().allHTTPHeaderFields()) names.push_back(name);
    // The order shows the stages: the caller's three headers, then the signing ones, then the two
    // added on finishing. Signing therefore comes before the request is marked as compressed.
    EXPECT_EQ(names, (std::vector<std::string>{"Accept", "content-type", "install-date", "X-Ov-Signature-Version",
                                               "X-Ov-Signature", "X-Ov-Timestamp", "X-Ov-Application", "X-Ov-Platform",
                                               "content-encoding", "User-Agent"}));

    EXPECT_TRUE(upload(creator, uploadRequest(collector->url("/events"))));
    auto received = collector->received();
    // Has to be an assertion that stops the test, because the next line indexes into the list.
    ASSERT_EQ(received.size(), 1u);
    const auto& r = received[0];
    EXPECT_EQ(*r.find("gzip_ok")->asBool(), true);
    EXPECT_EQ(r.find("signature")->stringOr(""), "valid");
    EXPECT_EQ(*r.find("shape_ok")->asBool(), true);
    EXPECT_EQ(r.find("body_text")->stringOr(""), kBody);
    EXPECT_EQ(r.find("headers")->find("User-Agent")->stringOr(""), "Orvanta-10.x");
    EXPECT_EQ(r.find("headers")->find("X-Ov-Platform")->stringOr(""), "ios");
    EXPECT_EQ(r.find("headers")->find("X-Ov-Application")->stringOr(""), "DemoApp");
}

TEST_F(UploadRequestTest, RepliesAreClassifiedAndReportedOnTheMainThread) {
    auto collector = Collector::start();
    ASSERT_TRUE(collector);
    AnalyticsRequestCreator creator(nullptr, dispatcher, nullptr);
    Collector::Answer serverError, limited, dropped, unauthorized;
    serverError.status = 500;
    limited.status = 429;
    limited.headers = {{"X-RateLimit-Reset", "30"}};
    dropped.drop = true;
    unauthorized.status = 401;
    // The drop comes first, on a fresh connection: a reused one that dies before answering is
    // retried once on a new connection by the transport.
    ASSERT_TRUE(collector->script("/reports", {dropped, serverError, limited, unauthorized}));
    // Listed in the order of the script above, one entry per upload. A dropped connection reads as
    // missing internet, 500 carries its status, and 429 carries the 30 from its reset header. A
    // 401 counts as success.
    const std::string expected[] = {"noInternetError", "serverStatusCodeError(500)", "rateLimitError(30)", "success"};
    for (const auto& e : expected) {
        auto outcome = upload(creator, uploadRequest(collector->url("/reports")));
        EXPECT_EQ(outcome ? "success" : outcome.error().description(), e);
    }
    // Unsigned, but gzipped like every upload.
    auto received = collector->received();
    // The dropped request is counted as well, so entry 0 below is the one that got no answer.
    ASSERT_EQ(received.size(), 4u);
    EXPECT_EQ(received[0].find("signature")->stringOr(""), "missing");
    EXPECT_EQ(*received[0].find("gzip_ok")->asBool(), true);
}

TEST_F(UploadRequestTest, FinishedRequestCompressesAnyBodyAndAlwaysNamesTheAgent) {
    auto url = *URL::fromString("http://127.0.0.1/events");
    auto withBody = AnalyticsRequestCreator::finishedRequest(uploadRequest(url));
    EXPECT_EQ(withBody.valueForHTTPHeaderField("content-encoding"), "gzip");
    // 0x1F is the first byte of the gzip magic number, so the body itself was compressed and not
    // merely labelled.
    EXPECT_EQ(withBody.httpBody()->at(0), 0x1F);
    EXPECT_EQ(withBody.valueForHTTPHeaderField("User-Agent"), "Orvanta-10.x");

    auto empty = AnalyticsRequestCreator::finishedRequest(uploadRequest(url, ""));
    EXPECT_EQ(empty.valueForHTTPHeaderField("content-encoding"), "gzip");
    // An empty body stays present and empty, with no gzip header bytes, although content-encoding
    // is still set. Only a request without a body, as below, goes without that header.
    EXPECT_EQ(empty.httpBody(), Data{});

    auto noBody = AnalyticsRequestCreator::finishedRequest(URLRequest(url));
    EXPECT_EQ(noBody.valueForHTTPHeaderField("content-encoding"), std::nullopt);
    EXPECT_EQ(noBody.valueForHTTPHeaderField("User-Agent"), "Orvanta-10.x");

    // A sign action that gives nothing leaves the request unsigned.
    auto held = std::make_shared<HeldSession>();
    auto inner = std::make_shared<AnalyticsRequestCreator>(held, dispatcher, nullptr);
    AnalyticsSignedRequestCreator creator(inner, [](const URLRequest&) { return std::nullopt; });
    // The attempt is not started, so the held session receives no load, and no completion is
    // needed.
    auto attempt = std::dynamic_pointer_cast<AnalyticsEventsBatchRequest>(creator.createWith(uploadRequest(url), true, nullptr));
    EXPECT_EQ(attempt->request().valueForHTTPHeaderField("X-Ov-Signature"), std::nullopt);
}

TEST_F(UploadRequestTest, BackgroundTaskSpansTheUploadInTheBackground) {
    auto held = std::make_shared<HeldSession>();
    // Both outcomes share the steps up to the completion and differ in when the task ends: on 200
    // right after it, on 500 only with the attempt's release.
    for (long status : {200L, 500L}) {
        auto tasks = std::make_shared<RecordingBackgroundTasks>(true);
        AnalyticsRequestCreator creator(held, dispatcher, tasks);
        auto attempt = creator.createWith(uploadRequest(*URL::fromString("http://127.0.0.1/")), true,
                                          [tasks](UploadOutcome) { tasks->note("completion"); });
        queue->async([attempt] { attempt->startRequest(); });
        ASSERT_TRUE(waitUntil([&] { return held->hasPending(); }));
        held->reply(status);
        // Two entries, begin and completion, are common to both statuses, so the wait cannot ask
        // for the third.
        ASSERT_TRUE(waitUntil([&] { return tasks->entries().size() >= 2; }));
        // On success the end may still be on its way when the second entry appears, so main-thread
        // work is finished before the log is compared exactly.
        drainMain();
        EXPECT_TRUE(tasks->beganOnMain);
        if (status == 200) {
            EXPECT_EQ(tasks->entries(), (std::vector<std::string>{"begin", "completion", "end 42"}));
        } else {
            // After a failure the task stays open until the attempt is released.
            EXPECT_EQ(tasks->entries(), (std::vector<std::string>{"begin", "completion"}));
            // The log is checked on the next line without waiting, so this must drop the last
            // reference and the task must end during destruction.
            attempt.reset();
            EXPECT_EQ(tasks->entries(), (std::vector<std::string>{"begin", "completion", "end 42"}));
        }
    }

    auto foreground = std::make_shared<RecordingBackgroundTasks>(false);
    AnalyticsRequestCreator creator(held, dispatcher, foreground);
    auto attempt = creator.createWith(uploadRequest(*URL::fromString("http://127.0.0.1/")), true, nullptr);
    queue->async([attempt] { attempt->startRequest(); });
    ASSERT_TRUE(waitUntil([&] { return held->hasPending(); }));
    held->reply(200);
    // The queue is drained before the main thread, so that work it hands over is also done before
    // the log is found empty.
    drain(queue);
    drainMain();
    EXPECT_TRUE(foreground->entries().empty());
}

TEST_F(UploadRequestTest, TerminationWaitsForTheReplyOnlyWhenAskedAndInProgress) {
    using Clock = std::chrono::steady_clock;
    // The first flag is passed to the creator, the other two decide when the test replies, and the
    // bounds are seconds. In the first row the test replies after 200 milliseconds, hence at least
    // 0.2. In the last row nothing replies, and 2.9 leaves a little slack below the three-second
    // limit.
    struct Case {
        const char* name;
        bool waitWhileSending;
        bool replyBeforeTermination;
        bool replyDuringWait;
        double atLeast, atMost;
    } cases[] = {
        {"reply during the wait ends it", true, false, true, 0.2, 2.5},
        {"reply already in: no wait", true, true, false, 0.0, 1.0},
        {"reports sender never waits", false, false, false, 0.0, 1.0},
        {"no reply: at most three seconds", true, false, false, 2.9, 6.0},
    };
    for (const auto& c : cases) {
        auto held = std::make_shared<HeldSession>();
        AnalyticsRequestCreator creator(held, dispatcher, nullptr);
        auto attempt = creator.createWith(uploadRequest(*URL::fromString("http://127.0.0.1/")), c.waitWhileSending, nullptr);
        queue->async([attempt] { attempt->startRequest(); });
        ASSERT_TRUE(waitUntil([&] { return held->hasPending(); })) << c.name;
        if (c.replyBeforeTermination) held->reply(200);

        std::atomic<bool> queueFree{false};
        // Taken before the notification is posted, so time spent inside the post counts as waiting
        // too.
        auto start = Clock::now();
        postWillTerminate();
        // This block gets its turn only once the queue is free, so the flag marks the end of any
        // wait.
        queue->async([&] { queueFree = true; });
        if (c.replyDuringWait) {
            // The queue is held while the upload runs.
            EXPECT_FALSE(waitUntil([&] { return queueFree.load(); }, std::chrono::milliseconds(200))) << c.name;
            held->reply(200);
        }
        ASSERT_TRUE(waitUntil([&] { return queueFree.load(); })) << c.name;
        double waited = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_GE(waited, c.atLeast) << c.name;
        EXPECT_LE(waited, c.atMost) << c.name;
        // In the last two rows the reply is still outstanding here. Answering it lets the attempt
        // finish before the next case begins.
        if (held->hasPending()) held->reply(200);
        drain(queue);
        drainMain();
    }
}

}  // namespace
