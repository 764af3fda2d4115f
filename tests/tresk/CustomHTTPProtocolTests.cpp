// Interception of the host's loads through the shared session, against the loopback collector:
// what the host sees, what reaches the collector, and the reports and log lines that result.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLError.hpp"
#include "platform/network/URLSession.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "support/Collector.hpp"
#include "support/PlatformFixture.hpp"
#include "support/TestCertificate.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolLoad.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolSelectors.hpp"
#include "tresk/Main/CustomHTTPProtocol/OrvantaAppProtocolURLMapper.hpp"
#include "tresk/Main/HttpReporter/QNSURLSessionDemux.hpp"
#include "tresk/Main/HttpReporter/ReporterRequestCompletionListener.hpp"
#include "tresk/Main/HttpReporter/RequestReport.hpp"

namespace {

using namespace platform::network;
using platform::dispatch::DispatchQueue;
using platform::dispatch::DispatchSemaphore;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::URL;
using platform::foundation::Value;
using tresk::CustomHTTPProtocol;
using tresk::CustomHTTPProtocolLoad;
using tresk::RequestReport;

class RecordingDelegate : public tresk::CustomHTTPProtocolDelegate {
public:
    bool customHTTPProtocolCanAuthenticateAgainstProtectionSpace(CustomHTTPProtocol&, const URLProtectionSpace&) override {
        if (removeItselfWhenAsked) CustomHTTPProtocol::setDelegate(nullptr);
        return canAuthenticate;
    }
    bool customHTTPProtocolDidReceiveAuthenticationChallenge(CustomHTTPProtocol& protocol,
                                                             const URLAuthenticationChallengeRef& challenge) override {
        challengesOnMain += DispatchQueue::isMainThread() ? 1 : 0;
        ++challenges;
        if (onChallenge) onChallenge(protocol, challenge);
        return takesChallenges;
    }
    void customHTTPProtocolDidCancelAuthenticationChallenge(CustomHTTPProtocol&, const URLAuthenticationChallengeRef&) override {
        ++cancellations;
    }
    void customHTTPProtocolLogWithString(CustomHTTPProtocol*, const std::string& line) override {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    }
    std::vector<std::string> loggedLines() {
        std::lock_guard lock(mutex);
        return lines;
    }
    bool logged(const std::string& text) {
        for (const auto& line : loggedLines())
            if (line.find(text) != std::string::npos) return true;
        return false;
    }

    bool canAuthenticate = false;
    bool takesChallenges = true;
    bool removeItselfWhenAsked = false;
    std::function<void(CustomHTTPProtocol&, const URLAuthenticationChallengeRef&)> onChallenge;  // on the main thread
    std::atomic<int> challenges{0}, challengesOnMain{0}, cancellations{0};

private:
    std::mutex mutex;
    std::vector<std::string> lines;
};

// What a host load ended with.
struct Outcome {
    std::optional<Data> data;
    std::shared_ptr<const HTTPURLResponse> response;
    std::optional<Error> error;
    std::shared_ptr<URLSessionDataTask> task;
    std::string body() const { return data ? std::string(data->begin(), data->end()) : std::string(); }
};

class InterceptionTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        std::string why;
        collector = ovtest::Collector::start({}, &why);
        ASSERT_TRUE(collector) << why;
        CustomHTTPProtocol::start();
        tresk::ReporterRequestCompletionListener::shared()->setCompletionBlock([this](const Dictionary& report) {
            std::lock_guard lock(reportsMutex);
            reports.push_back(report);
        });
    }
    void TearDown() override {
        drainMain();
        collector.reset();
        PlatformFixture::TearDown();
    }

    std::shared_ptr<URLSessionDataTask> begin(URLRequest request, Outcome& outcome, DispatchSemaphore& done) {
        auto task = URLSession::shared()->dataTaskWith(
            std::move(request), [&outcome, &done](std::optional<Data> data, URLResponseRef response, std::optional<Error> error) {
                outcome.data = std::move(data);
                outcome.response = HTTPURLResponse::cast(response);
                outcome.error = std::move(error);
                done.signal();
            });
        outcome.task = task;
        task->resume();
        return task;
    }
    // Loads `request` through the shared session and waits for its end (real I/O only).
    Outcome load(URLRequest request) {
        Outcome outcome;
        DispatchSemaphore done;
        begin(std::move(request), outcome, done);
        EXPECT_TRUE(done.wait(15.0)) << "the host's load never ended";
        return outcome;
    }
    Outcome load(const std::string& path) { return load(URLRequest(collector->url(path))); }

    std::vector<Dictionary> reportsFor(const std::string& path) {
        std::vector<Dictionary> found;
        std::lock_guard lock(reportsMutex);
        for (const auto& report : reports) {
            auto request = RequestReport::request(report);
            if (request && request->url() && request->url()->path() == path) found.push_back(report);
        }
        return found;
    }
    // Waits for the report of `path`: it is handed over on the main queue after the load ended.
    Dictionary reportFor(const std::string& path) {
        EXPECT_TRUE(waitUntil([&] {
            drainMain();
            return !reportsFor(path).empty();
        })) << "no report for " << path;
        auto found = reportsFor(path);
        return found.empty() ? Dictionary{} : found.back();
    }
    std::vector<Value> receivedAt(const std::string& path) {
        std::vector<Value> found;
        for (auto& record : collector->received())
            if (record.find("path")->stringOr("") == path) found.push_back(record);
        return found;
    }
    static std::optional<std::string> header(const Value& record, const std::string& name) {
        for (const auto& [key, value] : *record.find("headers")->asDictionary())
            if (headerNameEquals(key, name)) return value.stringOr("");
        return std::nullopt;
    }
    static long errorCode(const Dictionary& report) {
        auto error = RequestReport::error(report);
        return error ? error->code : 0;
    }
    std::shared_ptr<RecordingDelegate> installDelegate() {
        auto delegate = std::make_shared<RecordingDelegate>();
        CustomHTTPProtocol::setDelegate(delegate);
        return delegate;
    }

    std::unique_ptr<ovtest::Collector> collector;
    std::mutex reportsMutex;
    std::vector<Dictionary> reports;
};

class StampingMapper : public tresk::CustomProtocolURLMapping {
public:
    URLRequest mapCustomRequest(URLRequest request) override {
        request.setValue(std::string("yes"), "X-Mapped");
        return request;
    }
};

TEST_F(InterceptionTest, TheClassTakesHttpAndHttpsOnlyAndNeverItsOwnRequests) {
    auto delegate = installDelegate();
    URLRequest marked(URL::fromString("http://127.0.0.1/a"));
    URLProtocol::setProperty(Value(true), CustomHTTPProtocolLoad::kRecursiveFlagKey, marked);
    struct Case {
        URLRequest request;
        bool accepted;
        std::string line;
    };
    for (const Case& c : {Case{URLRequest(), false, "decline request (malformed)"},
                          Case{marked, false, "decline request http://127.0.0.1/a (recursive)"},
                          Case{URLRequest(URL::fromString("ftp://127.0.0.1/f")), false, "decline request ftp://127.0.0.1/f (scheme mismatch)"},
                          Case{URLRequest(URL::fromString("HTTPS://127.0.0.1/s")), true, "accept request "},
                          Case{URLRequest(URL::fromString("http://127.0.0.1/h")), true, "accept request http://127.0.0.1/h"}}) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(CustomHTTPProtocolLoad::canInitWithRequest(c.request), c.accepted);
        EXPECT_TRUE(delegate->logged(c.line));
    }
}

TEST_F(InterceptionTest, AnInterceptedLoadIsAnsweredUnchangedReissuedOnceMappedAndReported) {
    ovtest::Collector::Answer answer;
    answer.headers = {{"X-Served", "here"}};
    answer.body = "hello " + std::string(100 * 1024, 'z');
    ASSERT_TRUE(collector->script("/hello", {answer}));
    CustomHTTPProtocol::setRequestCustomMapper(std::make_shared<StampingMapper>());

    // Without a delegate the class logs nowhere.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    Outcome outcome = load("/hello");
    const std::string printed = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();

    EXPECT_FALSE(outcome.error);
    ASSERT_TRUE(outcome.response);
    EXPECT_EQ(outcome.response->statusCode(), 200);
    EXPECT_EQ(outcome.response->valueForHTTPHeaderField("X-Served"), "here");
    EXPECT_EQ(outcome.body(), answer.body);
    EXPECT_EQ(printed, "");

    auto received = receivedAt("/hello");
    ASSERT_EQ(received.size(), 1u) << "the re-issued request is not intercepted again";
    EXPECT_EQ(header(received[0], "X-Mapped"), "yes");

    Dictionary report = reportFor("/hello");
    EXPECT_EQ(report.count("ssl_time"), 0u);
    EXPECT_EQ(report.count("request_size"), 0u) << "no body was sent";
    EXPECT_EQ(report.count(RequestReport::kError), 0u);
    EXPECT_EQ(report["size"], Value::integer(static_cast<std::int64_t>(answer.body.size())));
    EXPECT_EQ(report["body"].stringOr("").size(), tresk::CollectedResponseBody::kKeptBytes);
    EXPECT_EQ(report["response_size"], Value::integer(static_cast<std::int64_t>(answer.body.size())));
    EXPECT_EQ(report["time"].type(), Value::Type::Integer);
    EXPECT_TRUE(report["http_version"].isString());
    auto response = HTTPURLResponse::cast(RequestReport::response(report));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->statusCode(), 200);
    auto request = RequestReport::request(report);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->valueForHTTPHeaderField("X-Mapped"), "yes") << "the request as sent, after mapping";
}

TEST_F(InterceptionTest, ARedirectIsFollowedByASecondInterceptionAndTheMakersHeadersStayWithTheMakersHost) {
    CustomHTTPProtocol::setRequestCustomMapper(std::make_shared<tresk::OrvantaAppProtocolURLMapper>(
        tresk::OrvantaAppProtocolURLMapper::MakerDomains{"localhost", "cn.localhost", "apps.localhost"}));
    auto delegate = installDelegate();
    ovtest::Collector::Answer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", collector->url("/landed").absoluteString()}};
    ASSERT_TRUE(collector->script("/moved", {redirect}));
    ovtest::Collector::Answer landed;
    landed.body = "landed";
    ASSERT_TRUE(collector->script("/landed", {landed}));

    URLRequest request(URL::fromString("http://localhost:" + std::to_string(collector->port()) + "/moved"));
    request.setValue(std::string("HostApp/2"), "User-Agent");
    Outcome outcome = load(request);

    EXPECT_FALSE(outcome.error) << "the old load's end is not the task's: " << (outcome.error ? outcome.error->code : 0);
    EXPECT_EQ(outcome.body(), "landed");
    auto current = outcome.task->currentRequest();
    EXPECT_EQ(current.url(), collector->url("/landed"));
    EXPECT_FALSE(URLProtocol::propertyForKey(CustomHTTPProtocolLoad::kRecursiveFlagKey, current)) << "the client sees no marker";

    auto moved = receivedAt("/moved");
    auto arrived = receivedAt("/landed");
    ASSERT_EQ(moved.size(), 1u);
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(header(moved[0], "User-Agent"), "Orvanta-10.x");
    EXPECT_TRUE(header(moved[0], "ray_id"));
    EXPECT_FALSE(header(arrived[0], "ray_id")) << "the device's identifier does not follow the load to another host";
    EXPECT_EQ(header(arrived[0], "User-Agent"), "HostApp/2");
    EXPECT_TRUE(delegate->logged("will redirect from "));
    EXPECT_EQ(reportFor("/landed")["body"], Value("landed"));
}

TEST_F(InterceptionTest, EveryHopOfARedirectChainIsReportedExactlyOnce) {
    const std::vector<std::string> hops{"/hop1", "/hop2", "/hop3", "/end"};
    for (std::size_t i = 0; i + 1 < hops.size(); ++i) {
        ovtest::Collector::Answer redirect;
        redirect.status = 302;
        redirect.headers = {{"Location", collector->url(hops[i + 1]).absoluteString()}};
        ASSERT_TRUE(collector->script(hops[i], {redirect}));
    }
    ovtest::Collector::Answer end;
    end.body = "end";
    ASSERT_TRUE(collector->script("/end", {end}));

    Outcome outcome = load(hops.front());
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.body(), "end");
    // A redirected hop's instance lives until its cancelled task's report is made.
    ASSERT_TRUE(waitUntil([&] {
        drainMain();
        for (const auto& hop : hops)
            if (reportsFor(hop).empty()) return false;
        return true;
    })) << "a hop went unreported";
    for (const auto& hop : hops) {
        SCOPED_TRACE(hop);
        auto found = reportsFor(hop);
        ASSERT_EQ(found.size(), 1u);
        auto response = HTTPURLResponse::cast(RequestReport::response(found[0]));
        ASSERT_TRUE(response);
        EXPECT_EQ(response->statusCode(), hop == "/end" ? 200 : 302);
    }
}

TEST_F(InterceptionTest, AChallengeIsHandedToTheDelegateOnTheMainThreadAndItsCredentialUsed) {
    ovtest::Collector::Answer challenge;
    challenge.status = 401;
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"vault\""}};
    ovtest::Collector::Answer granted;
    granted.body = "inside";
    ASSERT_TRUE(collector->script("/vault", {challenge, granted}));
    auto delegate = installDelegate();
    delegate->canAuthenticate = true;
    URLAuthenticationChallengeRef seen;
    std::weak_ptr<CustomHTTPProtocolLoad> instance;
    delegate->onChallenge = [&](CustomHTTPProtocol& protocol, const URLAuthenticationChallengeRef& c) {
        seen = c;
        instance = dynamic_cast<CustomHTTPProtocolLoad&>(protocol).weak_from_this();
        protocol.resolveAuthenticationChallenge(c, URLCredential("keeper", "s3cret-pass"));
    };

    Outcome outcome = load("/vault");
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.body(), "inside");
    EXPECT_EQ(delegate->challenges.load(), 1);
    EXPECT_EQ(delegate->challengesOnMain.load(), 1);
    auto received = receivedAt("/vault");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(header(received[1], "Authorization"), "Basic a2VlcGVyOnMzY3JldC1wYXNz");

    EXPECT_TRUE(reportFor("/vault").count("ssl_time"));
    EXPECT_TRUE(delegate->logged("challenge NSURLAuthenticationMethodHTTPBasic passed to delegate"));
    EXPECT_TRUE(delegate->logged("challenge NSURLAuthenticationMethodHTTPBasic resolved with <"));
    for (const auto& line : delegate->loggedLines()) EXPECT_EQ(line.find("s3cret"), std::string::npos) << line;

    // A second answer to the same challenge is only logged.
    if (auto protocol = instance.lock()) {
        protocol->resolveAuthenticationChallenge(seen, std::nullopt);
        EXPECT_TRUE(delegate->logged("challenge resolution mismatch ("));
    }
}

TEST_F(InterceptionTest, ChallengesNobodyAnswersNeverLeaveTheHostWaiting) {
    struct Case {
        const char* name;
        bool takesChallenges;
        bool removeItself;
        long expectedError;  // 0: the 401 is the host's answer
    };
    for (const Case& c : {Case{"the delegate takes no challenges: default handling", false, false, 0},
                          Case{"the delegate is gone by the hand-over: the class cancels", true, true, NSURLErrorCancelled}}) {
        SCOPED_TRACE(c.name);
        ovtest::Collector::Answer challenge;
        challenge.status = 401;
        challenge.headers = {{"WWW-Authenticate", "Basic realm=\"vault\""}};
        ASSERT_TRUE(collector->script("/locked", {challenge}));
        auto delegate = installDelegate();
        delegate->canAuthenticate = true;
        delegate->takesChallenges = c.takesChallenges;
        delegate->removeItselfWhenAsked = c.removeItself;

        Outcome outcome = load("/locked");
        if (c.expectedError) {
            ASSERT_TRUE(outcome.error);
            EXPECT_EQ(outcome.error->code, c.expectedError);
        } else {
            EXPECT_FALSE(outcome.error);
            ASSERT_TRUE(outcome.response);
            EXPECT_EQ(outcome.response->statusCode(), 401);
        }
        CustomHTTPProtocol::setDelegate(nullptr);
    }
}

// A client that notes what the protocol tells it.
class NotingClient : public URLProtocolClient {
public:
    void urlProtocolDidReceiveResponse(URLProtocol&, URLResponseRef) override {}
    void urlProtocolWasRedirectedToRequest(URLProtocol&, URLRequest, URLResponseRef) override {}
    void urlProtocolDidLoadData(URLProtocol&, const Data&) override {}
    void urlProtocolDidFinishLoading(URLProtocol&) override { ++ends; }
    void urlProtocolDidFailWithError(URLProtocol&, const Error&) override { ++ends; }
    std::atomic<int> ends{0};
};

TEST_F(InterceptionTest, ASecondChallengeWhileOneIsPendingIsCancelledAndAStopWithdrawsThePendingOne) {
    ovtest::Collector::Answer slow;
    slow.delay = 3;
    ASSERT_TRUE(collector->script("/slow", {slow}));
    auto delegate = installDelegate();
    delegate->canAuthenticate = true;
    auto client = std::make_shared<NotingClient>();
    auto queue = DispatchQueue::make("client");
    std::shared_ptr<CustomHTTPProtocolLoad> protocol =
        std::dynamic_pointer_cast<CustomHTTPProtocolLoad>(CustomHTTPProtocolLoad::protocolClass()->makeProtocol(URLRequest(collector->url("/slow")), client));
    ASSERT_TRUE(protocol);
    queue->async([protocol] { protocol->startLoading(); });
    drain(queue);
    auto task = protocol->task();
    ASSERT_TRUE(task);

    auto makeChallenge = [] {
        return std::make_shared<URLAuthenticationChallenge>(
            URLProtectionSpace("127.0.0.1", 80, "http", "vault", NSURLAuthenticationMethodHTTPBasic), 0);
    };
    auto first = makeChallenge();
    auto second = makeChallenge();
    std::atomic<int> firstAnswered{0};
    std::optional<URLSessionAuthChallengeDisposition> secondAnswer;
    DispatchSemaphore secondDone;
    ChallengeCompletion firstHandler([&](URLSessionAuthChallengeDisposition, std::optional<URLCredential>) { ++firstAnswered; },
                                     [] {});
    ChallengeCompletion secondHandler(
        [&](URLSessionAuthChallengeDisposition disposition, std::optional<URLCredential>) {
            secondAnswer = disposition;
            secondDone.signal();
        },
        [&] { secondDone.signal(); });
    queue->async([&, task] {
        protocol->urlSessionDidReceiveChallenge(*task->session(), *task, first, firstHandler);
        protocol->urlSessionDidReceiveChallenge(*task->session(), *task, second, secondHandler);
    });
    ASSERT_TRUE(secondDone.wait(10.0)) << "the second challenge was left waiting";
    EXPECT_EQ(secondAnswer, URLSessionAuthChallengeDisposition::cancelAuthenticationChallenge);
    EXPECT_EQ(protocol->pendingChallenge(), first);
    EXPECT_TRUE(delegate->logged("cancelled; other challenge pending"));

    // The loading system stops the load and lets go of the instance at once: the delegate still
    // hears of the withdrawal, and the stop's own cancel reaches the client as nothing.
    queue->async([protocol] { protocol->stopLoading(); });
    drain(queue);
    std::weak_ptr<CustomHTTPProtocolLoad> weak = protocol;
    protocol.reset();
    ASSERT_TRUE(waitUntil([&] {
        drainMain();
        return delegate->cancellations.load() == 1;
    }));
    EXPECT_EQ(firstAnswered.load(), 0) << "a withdrawn challenge is not answered";
    EXPECT_TRUE(delegate->logged("cancellation passed to delegate"));
    ASSERT_TRUE(waitUntil([&] { return weak.expired(); }));
    EXPECT_EQ(client->ends.load(), 0);
}

TEST_F(InterceptionTest, FailedAndCancelledLoadsAreReportedWithTheirError) {
    ovtest::Collector::Answer late;
    late.delay = 3;
    ovtest::Collector::Answer cut;
    cut.drop = true;
    ovtest::Collector::Answer trickling;
    trickling.body = std::string(400, 't');
    trickling.trickle = 0.02;
    ASSERT_TRUE(collector->script("/late", {late}));
    ASSERT_TRUE(collector->script("/cut", {cut}));
    ASSERT_TRUE(collector->script("/trickle", {trickling}));

    URLRequest timed(collector->url("/late"));
    timed.setTimeoutInterval(0.3);
    Outcome timedOut = load(timed);
    ASSERT_TRUE(timedOut.error);
    EXPECT_EQ(timedOut.error->code, NSURLErrorTimedOut);
    Dictionary lateReport = reportFor("/late");
    EXPECT_EQ(errorCode(lateReport), NSURLErrorTimedOut);
    EXPECT_EQ(lateReport.count("response"), 0u);
    EXPECT_EQ(lateReport.count("size"), 0u);
    EXPECT_EQ(lateReport["body"], Value(""));
    EXPECT_EQ(lateReport["response_size"], Value::integer(0));

    Outcome lost = load("/cut");
    ASSERT_TRUE(lost.error);
    EXPECT_EQ(lost.error->code, NSURLErrorNetworkConnectionLost);
    EXPECT_EQ(errorCode(reportFor("/cut")), NSURLErrorNetworkConnectionLost);

    // The host cancels once the reply has begun: its load ends as cancelled, and the report
    // still tells the response with the cancellation.
    Outcome cancelled;
    DispatchSemaphore done;
    auto task = begin(URLRequest(collector->url("/trickle")), cancelled, done);
    ASSERT_TRUE(waitUntil([&] { return task->response() != nullptr; }));
    task->cancel();
    ASSERT_TRUE(done.wait(10.0));
    ASSERT_TRUE(cancelled.error);
    EXPECT_EQ(cancelled.error->code, NSURLErrorCancelled);
    Dictionary cancelReport = reportFor("/trickle");
    EXPECT_EQ(errorCode(cancelReport), NSURLErrorCancelled);
    EXPECT_TRUE(HTTPURLResponse::cast(RequestReport::response(cancelReport)));
}

TEST_F(InterceptionTest, ARealUploadPostsItsProgressWithTwoDecimalsUpToTheWhole) {
    std::mutex postedMutex;
    std::vector<Dictionary> posted;  // posted on the load's client queue
    auto observer = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        CustomHTTPProtocol::kPostRequestProgressNotification, nullptr, nullptr, [&](const platform::foundation::Notification& n) {
            std::lock_guard lock(postedMutex);
            posted.push_back(n.userInfo);
        });
    auto postedNow = [&] {
        std::lock_guard lock(postedMutex);
        return posted;
    };

    URLRequest upload(collector->url("/up"));
    upload.setHttpMethod("POST");
    upload.setHttpBody(Data(3 * 1024 * 1024 + 7, 'u'));
    Outcome outcome = load(upload);
    ASSERT_FALSE(outcome.error);
    // Every callback of the load, its progress included, ran before its end reached the host.
    auto progress = postedNow();
    ASSERT_FALSE(progress.empty()) << "the body was sent without progress";
    float previous = 0;
    for (auto& info : progress) {
        ASSERT_TRUE(info["post-request-progress"].doubleValue());
        const float fraction = static_cast<float>(*info["post-request-progress"].doubleValue());
        EXPECT_NEAR(fraction * 100, std::round(fraction * 100), 1e-3) << "two decimals only: " << fraction;
        EXPECT_GE(fraction, previous);
        previous = fraction;
        EXPECT_EQ(info["uploaded-image-url"], Value(collector->url("/up")));
    }
    EXPECT_EQ(progress.back()["post-request-progress"], Value(1.0f)) << "the whole body was sent";
    EXPECT_EQ(reportFor("/up")["request_size"], Value::integer(3 * 1024 * 1024 + 7));

    // A load with no body expects no total: nothing is posted.
    EXPECT_FALSE(load("/plain").error);
    EXPECT_EQ(postedNow().size(), progress.size());
}

TEST_F(InterceptionTest, AnHttpsLoadAsksTheServerTrustQuestionOnItsFirstConnectionOnly) {
    auto certificate = ovtest::TestCertificate::make();
    ASSERT_TRUE(certificate) << "openssl could not make a certificate";
    URLSessionConfiguration::setDefaultCAFile(certificate->certificatePath());
    ASSERT_EQ(CustomHTTPProtocolLoad::sharedDemux()->configuration().caFile, certificate->certificatePath())
        << "the private session was made before this test trusted its certificate (run the test in a process of its own)";
    ovtest::Collector::Options options;
    options.certificatePath = certificate->certificatePath();
    options.keyPath = certificate->keyPath();
    std::string why;
    auto secure = ovtest::Collector::start(options, &why);
    ASSERT_TRUE(secure) << why;
    ovtest::Collector::Answer answer;
    answer.body = "secret garden";
    ASSERT_TRUE(secure->setDefault("/garden/1", answer));
    ASSERT_TRUE(secure->setDefault("/garden/2", answer));
    auto delegate = installDelegate();

    for (const char* path : {"/garden/1", "/garden/2"}) {
        SCOPED_TRACE(path);
        ASSERT_EQ(secure->url(path).scheme(), "https");
        Outcome outcome = load(URLRequest(secure->url(path)));
        ASSERT_FALSE(outcome.error) << outcome.error->description;
        EXPECT_EQ(outcome.body(), "secret garden");
    }
    Dictionary first = reportFor("/garden/1");
    Dictionary second = reportFor("/garden/2");
    ASSERT_TRUE(first.count("ssl_time")) << "the first load opened the connection: its trust was asked about";
    EXPECT_GE(*first["ssl_time"].doubleValue(), 0.0);
    EXPECT_EQ(second.count("ssl_time"), 0u) << "the second load reused the connection";
    int trustQuestions = 0;
    for (const auto& line : delegate->loggedLines())
        trustQuestions += line == "cannot authenticate NSURLAuthenticationMethodServerTrust" ? 1 : 0;
    EXPECT_EQ(trustQuestions, 1);
}

TEST_F(InterceptionTest, AResponseFromTheHostsOwnCacheIsReportedAsALocalCacheHit) {
    CustomHTTPProtocol::cacheRequestDidFinish(URLRequest(URL::fromString("https://example.invalid/cached")), 4096);
    Dictionary report = reportFor("/cached");
    EXPECT_EQ(report["local_cache"], Value("1"));
    EXPECT_EQ(report["response_size"], Value::integer(4096));
    EXPECT_EQ(report.count("time"), 0u);
}

// A host written against the object runtime: its delegate and mapper are runtime objects, and it
// answers a challenge later, from another thread, by messaging the load it was given.
TEST_F(InterceptionTest, ARuntimeDelegateAndMapperTakePartThroughTheRuntimeFaces) {
    namespace objc = platform::objc;
    using ObjectRef = std::shared_ptr<objc::NSObject>;
    ovtest::Collector::Answer challenge;
    challenge.status = 401;
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"vault\""}};
    ovtest::Collector::Answer granted;
    granted.body = "inside";
    ASSERT_TRUE(collector->script("/vault", {challenge, granted}));

    std::atomic<int> onMain{0};
    std::atomic<int> lines{0};
    std::vector<std::thread> answers;
    objc::Class* keeperClass = objc::Runtime::allocateClass(
        "Host.VaultKeeper", objc::NSObject::classObject(),
        {{"customHTTPProtocol:canAuthenticateAgainstProtectionSpace:",
          objc::imp<bool, ObjectRef, URLProtectionSpace>([](objc::id, ObjectRef, URLProtectionSpace) { return true; }), ""},
         {"customHTTPProtocol:didReceiveAuthenticationChallenge:",
          objc::imp<void, ObjectRef, URLAuthenticationChallengeRef>([&](objc::id, ObjectRef load, URLAuthenticationChallengeRef c) {
              onMain += DispatchQueue::isMainThread();
              answers.emplace_back([load, c] {
                  objc::send<void, URLAuthenticationChallengeRef, std::optional<URLCredential>>(
                      load.get(), "resolveAuthenticationChallenge:withCredential:", c, URLCredential("keeper", "s3cret-pass"));
              });
          }),
          ""},
         {"customHTTPProtocol:logWithString:", objc::imp<void, ObjectRef, std::string>([&](objc::id, ObjectRef, std::string) { ++lines; }), ""}});
    objc::Class* mapperClass = objc::Runtime::allocateClass(
        "Host.Stamper", objc::NSObject::classObject(),
        {{"mapCustomRequestWithRequest:", objc::imp<URLRequest, URLRequest>([](objc::id, URLRequest request) {
              request.setValue(std::string("runtime"), "X-Mapped");
              return request;
          }),
          ""}});
    auto keeper = std::make_shared<objc::NSObject>(keeperClass);
    auto mapper = std::make_shared<objc::NSObject>(mapperClass);
    objc::id face = tresk::CustomHTTPProtocolSelectors::receiver();
    objc::send<void>(face, "start");
    objc::send<void, ObjectRef>(face, "setDelegate:", keeper);
    objc::send<void, ObjectRef>(face, "setRequestCustomMapper:", mapper);
    EXPECT_EQ(objc::send<ObjectRef>(face, "delegate"), keeper);
    EXPECT_EQ(objc::send<ObjectRef>(face, "requestCustomMapper"), mapper);

    Outcome outcome = load("/vault");
    for (auto& answer : answers) answer.join();
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(outcome.body(), "inside");
    EXPECT_EQ(onMain.load(), 1);
    EXPECT_GT(lines.load(), 0);
    auto received = receivedAt("/vault");
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(header(received[1], "Authorization"), "Basic a2VlcGVyOnMzY3JldC1wYXNz");
    EXPECT_EQ(header(received[1], "X-Mapped"), "runtime");

    objc::send<void, URLRequest, std::int64_t>(face, "cacheRequestDidFinish:responseSize:",
                                               URLRequest(URL::fromString("https://example.invalid/from-cache")), 512);
    EXPECT_EQ(reportFor("/from-cache")["local_cache"], Value("1"));
    objc::send<void, ObjectRef>(face, "setDelegate:", nullptr);
    objc::send<void, ObjectRef>(face, "setRequestCustomMapper:", nullptr);
    EXPECT_FALSE(CustomHTTPProtocol::delegate());
    EXPECT_FALSE(CustomHTTPProtocol::requestCustomMapper());
}

TEST_F(InterceptionTest, TheDefaultMapperIsInstalledOnlyWhereNoneIsSet) {
    auto hostsOwn = std::make_shared<StampingMapper>();
    auto made = [] { return std::make_shared<tresk::OrvantaAppProtocolURLMapper>(); };
    CustomHTTPProtocol::setRequestCustomMapper(hostsOwn);
    EXPECT_FALSE(CustomHTTPProtocolLoad::setRequestCustomMapperIfUnset(made));
    EXPECT_EQ(CustomHTTPProtocol::requestCustomMapper(), hostsOwn);

    CustomHTTPProtocol::setRequestCustomMapper(nullptr);
    std::atomic<int> installed{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) threads.emplace_back([&] { installed += CustomHTTPProtocolLoad::setRequestCustomMapperIfUnset(made); });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(installed.load(), 1) << "checked and set in one step";
    EXPECT_TRUE(std::dynamic_pointer_cast<tresk::OrvantaAppProtocolURLMapper>(CustomHTTPProtocol::requestCustomMapper()));
}

}  // namespace
