/*
 * Drives URL sessions end to end, first against a local collector over HTTP and HTTPS and then
 * against protocol classes that answer requests inside the process. The run() helper starts a task
 * with a completion handler, waits for it, drains the session's delegate queue and returns an
 * Outcome. A recording delegate gathers the callbacks alongside and signals done once per finished
 * task, so a test that reads its metrics must first take the signals of earlier tasks on the same
 * delegate. The protocol classes are plugged in through a configuration or the process-wide
 * registry, and one family of them counts starts and stops to check the life of each load.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLError.hpp"
#include "platform/network/URLProtocol.hpp"
#include "platform/network/URLSession.hpp"
#include "support/Collector.hpp"
#include "support/PlatformFixture.hpp"
#include "support/TestCertificate.hpp"

namespace {

using namespace platform::network;
using platform::dispatch::DispatchQueue;
using platform::dispatch::DispatchSemaphore;
using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::URL;
using platform::foundation::Value;
using ovtest::Collector;

// What a completion handler was given. onDelegateQueue stays false unless the handler ran on the
// session's delegate queue.
struct Outcome {
    std::optional<Data> data;
    URLResponseRef response;
    std::optional<Error> error;
    bool onDelegateQueue = false;
};

class RecordingDelegate : public URLSessionDelegate {
public:
    // This form of the response callback has no completion to answer, so it merely records and the
    // body follows by itself.
    void urlSessionDidReceiveResponse(URLSession&, URLSessionTask&, const URLResponseRef&) override { note("response"); }
    void urlSessionDidReceiveData(URLSession&, URLSessionTask&, const Data& data) override {
        std::lock_guard lock(mutex);
        // Chunks are joined into one body and one "data" line, so a large body gives the same list
        // of events however it is split.
        body.insert(body.end(), data.begin(), data.end());
        if (events.empty() || events.back() != "data") events.push_back("data");
    }
    void urlSessionDidFinishCollecting(URLSession&, URLSessionTask&, const URLSessionTaskMetrics& m) override {
        {
            // The scope ends before note() is called, because note() takes the same non-recursive
            // mutex.
            std::lock_guard lock(mutex);
            metrics = m;
        }
        note("metrics");
    }
    void urlSessionDidCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Error>& e) override {
        {
            std::lock_guard lock(mutex);
            error = e;
        }
        note("complete");
        // Signalled last, after the error and the "complete" line are stored, so a woken test
        // finds the whole record.
        done.signal();
    }
    void note(const std::string& what) {
        std::lock_guard lock(mutex);
        events.push_back(what);
    }

    // Protects the events, body, metrics and error, which are written during callbacks and read
    // from the test's thread.
    std::mutex mutex;
    std::vector<std::string> events;
    Data body;
    std::optional<URLSessionTaskMetrics> metrics;
    std::optional<Error> error;
    // Counts finished tasks, including those started through run(). A test that has run two tasks
    // needs two waits to be sure of the second one's results.
    DispatchSemaphore done;
};

URLRequest post(const URL& url, const std::string& body) {
    URLRequest request(url);
    request.setHttpMethod("POST");
    request.setHttpBody(Data(body.begin(), body.end()));
    return request;
}

std::string text(const std::optional<Data>& data) { return data ? std::string(data->begin(), data->end()) : "<none>"; }

class URLSessionTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        // The queue is made here and not left to the session, so that other sessions in a test can
        // be given the same queue and delegate.
        delegateQueue = DispatchQueue::make("test delegate queue");
        delegate = std::make_shared<RecordingDelegate>();
        session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate, delegateQueue);
    }

    std::unique_ptr<Collector> startCollector(const Collector::Options& options = {}) {
        std::string why;
        auto collector = Collector::start(options, &why);
        // A fatal assertion cannot be used in a function that returns a value, so a failed start
        // is reported here and the caller has to check the pointer.
        EXPECT_TRUE(collector) << why;
        return collector;
    }

    Outcome run(const std::shared_ptr<URLSession>& on, URLRequest request) {
        Outcome outcome;
        DispatchSemaphore finished;
        // Taken from the session that runs the task, so the check in the handler also works for
        // the shared session and others with a queue of their own.
        auto queue = on->delegateQueue();
        // The handler writes to this function's locals by reference, so the function must not
        // return before the handler is through.
        auto task = on->dataTaskWith(std::move(request), [&](auto data, auto response, auto error) {
            outcome.data = std::move(data);
            outcome.response = std::move(response);
            outcome.error = std::move(error);
            outcome.onDelegateQueue = queue->isCurrent();
            finished.signal();
        });
        task->resume();
        // A missing completion fails the test after 20 seconds instead of hanging it.
        EXPECT_TRUE(finished.wait(20.0)) << "no completion";
        // The signal is sent from inside the handler, so the wait can end while the handler is
        // still returning. Draining the queue lets it finish before outcome and finished go away.
        drain(queue);
        return outcome;
    }
    Outcome run(URLRequest request) { return run(session, std::move(request)); }

    platform::dispatch::QueueRef delegateQueue;
    std::shared_ptr<RecordingDelegate> delegate;
    std::shared_ptr<URLSession> session;
};

TEST_F(URLSessionTest, PostsBodyAndHeadersAndReportsTheReplyOnTheDelegateQueue) {
    auto collector = startCollector();
    ASSERT_TRUE(collector);
    Collector::Answer answer;
    answer.status = 202;
    answer.body = R"({"ok":true})";
    // The odd spelling is deliberate input for the lookups below, which ask for the same field as
    // "CONTENT-TYPE".
    answer.headers = {{"X-RateLimit-Reset", "30"}, {"content-TYPE", "application/json"}};
    ASSERT_TRUE(collector->script("/events", {answer}));

    auto request = post(collector->url("/events"), R"([{"a":1}])");
    request.setValue("application/json", "content-type");
    request.addValue("application/json", "Accept");
    request.setValue("1", "X-Ov-Test");
    auto outcome = run(request);

    ASSERT_FALSE(outcome.error) << outcome.error->description;
    EXPECT_TRUE(outcome.onDelegateQueue);
    EXPECT_EQ(text(outcome.data), R"({"ok":true})");
    auto http = HTTPURLResponse::cast(outcome.response);
    ASSERT_TRUE(http);
    EXPECT_EQ(http->statusCode(), 202);
    // Names stay as the server spelt them; the lookup ignores case.
    EXPECT_EQ(http->allHeaderFields().count("X-RateLimit-Reset"), 1u);
    EXPECT_EQ(http->allHeaderFields().count("x-ratelimit-reset"), 0u);
    EXPECT_EQ(http->valueForHTTPHeaderField("x-ratelimit-reset"), "30");
    EXPECT_EQ(http->valueForHTTPHeaderField("CONTENT-TYPE"), "application/json");
    // The reply {"ok":true} is 11 bytes long, and the expected length comes from the response's
    // header.
    EXPECT_EQ(http->expectedContentLength(), 11);

    auto received = collector->received();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].find("body_text")->stringOr(""), R"([{"a":1}])");
    EXPECT_EQ(received[0].find("method")->stringOr(""), "POST");
    const Value* headers = received[0].find("headers");
    // Looked up in the spelling the request was given, as "content-type".
    EXPECT_EQ(headers->find("content-type")->stringOr(""), "application/json");
    EXPECT_EQ(headers->find("X-Ov-Test")->stringOr(""), "1");
    // An Expect header would make a client hold back the body until the server tells it to
    // continue, so none may be added on its own.
    EXPECT_EQ(headers->find("Expect"), nullptr);
}

TEST_F(URLSessionTest, MetricsFollowTheExchangeAndSeeConnectionReuse) {
    auto collector = startCollector();
    ASSERT_TRUE(collector);
    std::string body(5000, 'x');
    auto first = run(post(collector->url("/a"), body));
    ASSERT_FALSE(first.error);
    // run() waits for the completion handler, while the metrics come through the delegate. This
    // wait takes the first task's signal, so the one further down belongs to the second task.
    ASSERT_TRUE(delegate->done.wait(5.0));
    drain(delegateQueue);
    // A copy, because the second task overwrites the delegate's metrics while t still refers to
    // these.
    auto metrics = *delegate->metrics;
    ASSERT_EQ(metrics.transactionMetrics.size(), 1u);
    const auto& t = metrics.transactionMetrics[0];
    EXPECT_EQ(t.networkProtocolName, "http/1.1");
    EXPECT_FALSE(t.isReusedConnection);
    EXPECT_EQ(t.countOfRequestBodyBytesSent, 5000);
    EXPECT_GT(t.countOfRequestHeaderBytesSent, 0);
    EXPECT_GT(t.countOfResponseHeaderBytesReceived, 0);
    EXPECT_EQ(t.countOfResponseBodyBytesReceived, 2);  // "{}"
    EXPECT_EQ(t.countOfResponseBodyBytesAfterDecoding, 2);
    EXPECT_FALSE(t.secureConnectionStartDate);
    EXPECT_FALSE(t.negotiatedTLSProtocolVersion);
    // All nine dates must be present before they are dereferenced for the comparison.
    ASSERT_TRUE(t.fetchStartDate && t.domainLookupStartDate && t.domainLookupEndDate && t.connectStartDate &&
                t.connectEndDate && t.requestStartDate && t.requestEndDate && t.responseStartDate && t.responseEndDate);
    std::vector<platform::foundation::Date> ordered = {*t.fetchStartDate,   *t.domainLookupStartDate, *t.domainLookupEndDate,
                                                       *t.connectStartDate, *t.connectEndDate,        *t.requestStartDate,
                                                       *t.requestEndDate,   *t.responseStartDate,     *t.responseEndDate};
    // Compares neighbours and allows equal times, since quick steps can share a clock reading. The
    // index names the later one: a failure at mark 3 means the connect started before the lookup
    // ended.
    for (std::size_t i = 1; i < ordered.size(); ++i) EXPECT_LE(ordered[i - 1], ordered[i]) << "mark " << i;
    EXPECT_EQ(t.remoteAddress, "127.0.0.1");
    EXPECT_EQ(t.remotePort, collector->port());
    // The task's interval begins with its first fetch and not with some earlier moment, such as
    // the creation of the task.
    EXPECT_EQ(metrics.taskInterval.start, *t.fetchStartDate);

    // A different path on the same server, so the open connection can be used again.
    auto second = run(post(collector->url("/b"), "{}"));
    ASSERT_FALSE(second.error);
    ASSERT_TRUE(delegate->done.wait(5.0));
    drain(delegateQueue);
    const auto& again = delegate->metrics->transactionMetrics.at(0);
    EXPECT_TRUE(again.isReusedConnection);
    // With a reused connection there is no lookup and no connect, and their dates are absent
    // instead of being zero or copied from the first exchange.
    EXPECT_FALSE(again.domainLookupStartDate);
    EXPECT_FALSE(again.connectStartDate);
}

TEST_F(URLSessionTest, HttpsTrustsTheConfiguredCAFileAndReportsTheNegotiatedTLS) {
    auto certificate = ovtest::TestCertificate::make();
    ASSERT_TRUE(certificate) << "openssl could not make a certificate";
    Collector::Options options;
    options.certificatePath = certificate->certificatePath();
    options.keyPath = certificate->keyPath();
    auto collector = startCollector(options);
    ASSERT_TRUE(collector);

    // Without the test CA the server is not trusted.
    auto untrusted = run(post(collector->url("/events"), "{}"));
    // The failed handshake is reported as an error in the URL domain, so callers can tell it by
    // its code.
    ASSERT_TRUE(untrusted.error);
    EXPECT_EQ(untrusted.error->code, NSURLErrorSecureConnectionFailed);
    EXPECT_EQ(untrusted.error->domain, platform::foundation::kURLErrorDomain);

    auto config = URLSessionConfiguration::defaultConfiguration();
    config.caFile = certificate->certificatePath();
    // Shares the delegate with the untrusted attempt, so both tasks signal the same semaphore and
    // two waits are needed below before the metrics can be read as those of the second.
    auto tlsSession = URLSession::make(config, delegate, delegateQueue);
    auto outcome = run(tlsSession, post(collector->url("/events"), "{}"));
    ASSERT_FALSE(outcome.error) << outcome.error->description;
    EXPECT_EQ(HTTPURLResponse::cast(outcome.response)->statusCode(), 200);
    ASSERT_TRUE(delegate->done.wait(5.0));  // the untrusted attempt
    ASSERT_TRUE(delegate->done.wait(5.0));
    drain(delegateQueue);
    // The delegate keeps the last task's metrics, which after both waits and the drain are those
    // of the trusted request.
    const auto& t = delegate->metrics->transactionMetrics.at(0);
    ASSERT_TRUE(t.negotiatedTLSProtocolVersion);
    // Python's server and our client agree on TLS 1.3 with one of its three suites.
    EXPECT_EQ(*t.negotiatedTLSProtocolVersion, 0x0304);
    ASSERT_TRUE(t.negotiatedTLSCipherSuite);
    EXPECT_TRUE(*t.negotiatedTLSCipherSuite == 0x1301 || *t.negotiatedTLSCipherSuite == 0x1302 ||
                *t.negotiatedTLSCipherSuite == 0x1303)
        << std::hex << *t.negotiatedTLSCipherSuite;
    ASSERT_TRUE(t.secureConnectionStartDate && t.secureConnectionEndDate && t.connectEndDate);
    EXPECT_LE(*t.secureConnectionStartDate, *t.secureConnectionEndDate);
    // The TLS handshake counts as part of connecting: connectEndDate comes after the handshake and
    // not straight after the TCP connect.
    EXPECT_LE(*t.secureConnectionEndDate, *t.connectEndDate);

    // The process-wide CA file reaches the shared session.
    URLSessionConfiguration::setDefaultCAFile(certificate->certificatePath());
    auto shared = run(URLSession::shared(), post(collector->url("/events"), "{}"));
    EXPECT_FALSE(shared.error);
}

TEST_F(URLSessionTest, TransportFailuresMapToURLErrorCodes) {
    auto collector = startCollector();
    ASSERT_TRUE(collector);
    Collector::Answer drop;
    drop.drop = true;
    Collector::Answer slow;
    slow.delay = 3.0;
    ASSERT_TRUE(collector->script("/drop", {drop}));
    ASSERT_TRUE(collector->script("/slow", {slow}));

    // A port nobody listens on: bind one, note it, close it.
    int closedPort;
    {
        // The inner scope destroys this collector, which frees its port. The number outlives it
        // and is used for the "refused" case.
        auto other = Collector::start();
        ASSERT_TRUE(other);
        closedPort = other->port();
    }
    auto timedOut = post(collector->url("/slow"), "{}");
    // Half a second against an answer delayed by three, so the time-out comes well before the
    // reply.
    timedOut.setTimeoutInterval(0.5);

    // Pairs each way of failing with its code. An unsupported scheme and a request without any URL
    // share one code.
    struct Case {
        const char* name;
        URLRequest request;
        long code;
    } cases[] = {
        {"dropped connection", post(collector->url("/drop"), "{}"), NSURLErrorNetworkConnectionLost},
        {"time-out", timedOut, NSURLErrorTimedOut},
        {"refused", URLRequest(URL::fromString("http://127.0.0.1:" + std::to_string(closedPort) + "/")), NSURLErrorCannotConnectToHost},
        {"other scheme", URLRequest(URL::fromString("ftp://127.0.0.1/file")), NSURLErrorUnsupportedURL},
        {"no URL", URLRequest(std::nullopt), NSURLErrorUnsupportedURL},
    };
    for (auto& c : cases) {
        auto outcome = run(c.request);
        ASSERT_TRUE(outcome.error) << c.name;
        // Every failure has to arrive in the same shape: URL error domain, no data, and the
        // handler called on the delegate queue even when nothing was sent.
        EXPECT_EQ(outcome.error->code, c.code) << c.name << ": " << outcome.error->description;
        EXPECT_EQ(outcome.error->domain, platform::foundation::kURLErrorDomain) << c.name;
        EXPECT_FALSE(outcome.data) << c.name;
        EXPECT_TRUE(outcome.onDelegateQueue) << c.name;
    }
}

TEST_F(URLSessionTest, TheTimeOutIsForSilenceNotForTheWholeTransfer) {
    auto collector = startCollector();
    ASSERT_TRUE(collector);
    Collector::Answer trickled;
    trickled.body = R"({"slow":1})";
    trickled.trickle = 0.25;  // about 2.5 s in all, never a second without a byte
    ASSERT_TRUE(collector->script("/trickle", {trickled}));
    auto request = post(collector->url("/trickle"), "{}");
    // The body is 10 bytes at 0.25 s each. A limit of 1 s on the whole transfer would end it after
    // about four bytes, while a limit on silence is restarted by each byte.
    request.setTimeoutInterval(1);
    auto outcome = run(request);
    ASSERT_FALSE(outcome.error) << outcome.error->description;
    ASSERT_TRUE(outcome.data);
    EXPECT_EQ(std::string(outcome.data->begin(), outcome.data->end()), trickled.body);
}

TEST_F(URLSessionTest, CancelEndsTheTaskOnceWithCancelled) {
    auto collector = startCollector();
    ASSERT_TRUE(collector);
    Collector::Answer slow;
    slow.delay = 2.0;
    ASSERT_TRUE(collector->script("/slow", {slow}));

    // Incremented by handlers on the delegate queue and read by the test's thread, hence atomic.
    std::atomic<int> calls{0};
    std::optional<Error> error;
    DispatchSemaphore finished;
    auto task = session->dataTaskWith(post(collector->url("/slow"), "{}"), [&](auto, auto, auto e) {
        error = e;
        ++calls;
        finished.signal();
    });
    task->resume();
    // Waits until the server has the request, so the cancel meets a task in flight and not one
    // that has yet to connect.
    ASSERT_TRUE(collector->waitForRequests(1));
    task->cancel();
    // Cancelling again must have no effect. A second completion would show up in the count of
    // calls at the end.
    task->cancel();
    ASSERT_TRUE(finished.wait(10.0));
    EXPECT_EQ(error->code, NSURLErrorCancelled);
    EXPECT_EQ(task->state(), URLSessionTask::State::completed);

    // A task cancelled before it starts never reaches the server.
    auto never = session->dataTaskWith(post(collector->url("/never"), "{}"), [&](auto, auto, auto e) {
        error = e;
        ++calls;
        finished.signal();
    });
    // The order matters: cancel comes first, so resume finds a task that has already been
    // cancelled. Its handler must still be called, with the same code.
    never->cancel();
    never->resume();
    ASSERT_TRUE(finished.wait(10.0));
    EXPECT_EQ(error->code, NSURLErrorCancelled);
    // Any surplus handler call still queued would run here, before the count. Two calls mean one
    // for each task.
    drain(delegateQueue);
    EXPECT_EQ(calls.load(), 2);
    for (const auto& r : collector->received()) EXPECT_NE(r.find("path")->stringOr(""), "/never");
}

TEST_F(URLSessionTest, HeaderValuesWithLineBreaksOrNulAreRefusedAndNothingIsSent) {
    auto collector = startCollector();
    ASSERT_TRUE(collector);
    // A line break in a value would end the header and start another, as the first entry tries to
    // do. The NUL entry is given its length of 3, because a plain literal would stop at the NUL
    // and leave just "a".
    const std::string bad[] = {"a\r\nX-Injected: 1", "a\nb", "a\rb", std::string("a\0b", 3)};
    for (const auto& value : bad) {
        auto request = post(collector->url("/bad"), "{}");
        request.setValue(value, "X-Ov-Application");
        auto outcome = run(request);
        ASSERT_TRUE(outcome.error);
        EXPECT_EQ(outcome.error->code, NSURLErrorBadURL);
    }
    auto badName = post(collector->url("/bad"), "{}");
    // Field names are checked as well as values: this one would split into two header lines.
    badName.setValue("1", "X-A\r\nX-B");
    EXPECT_TRUE(run(badName).error);

    ASSERT_FALSE(run(post(collector->url("/good"), "{}")).error);
    auto received = collector->received();
    // Five bad requests went before the good one, four with bad values and one with a bad name. A
    // single received request shows they were stopped before being sent.
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].find("path")->stringOr(""), "/good");
}

TEST_F(URLSessionTest, RedirectsAreFollowed) {
    auto collector = startCollector();
    ASSERT_TRUE(collector);
    Collector::Answer redirect;
    redirect.status = 302;
    redirect.headers = {{"Location", "/final"}};
    ASSERT_TRUE(collector->script("/start", {redirect}));
    Collector::Answer final;
    final.body = "done";
    ASSERT_TRUE(collector->script("/final", {final}));

    auto outcome = run(URLRequest(collector->url("/start")));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(text(outcome.data), "done");
    auto http = HTTPURLResponse::cast(outcome.response);
    EXPECT_EQ(http->statusCode(), 200);
    // The response carries the URL that finally answered and not the one the task was made with.
    EXPECT_EQ(http->url()->path(), "/final");
    ASSERT_TRUE(delegate->done.wait(5.0));
    drain(delegateQueue);
    EXPECT_EQ(delegate->metrics->redirectCount, 1);
}

TEST_F(URLSessionTest, TasksWithoutCompletionHandlerReportThroughTheDelegateInOrder) {
    auto collector = startCollector();
    ASSERT_TRUE(collector);
    Collector::Answer big;
    big.body = std::string(100000, 'z');
    ASSERT_TRUE(collector->script("/big", {big}));
    session->dataTaskWith(URLRequest(collector->url("/big")))->resume();
    ASSERT_TRUE(delegate->done.wait(20.0));
    drain(delegateQueue);
    // The test compares the delegate's fields directly and therefore takes the mutex itself.
    // note() must not be called in this scope.
    std::lock_guard lock(delegate->mutex);
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"response", "data", "metrics", "complete"}));
    EXPECT_EQ(delegate->body.size(), 100000u);
    EXPECT_FALSE(delegate->error);
}

// A protocol class that answers requests for one host itself.
class CannedProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    // Answers in full before returning, in the order a client expects: response, then data, then
    // the finish.
    void startLoading() override {
        client()->urlProtocolDidReceiveResponse(*this, std::make_shared<HTTPURLResponse>(request().url(), 203, HeaderFields{{"X-Canned", "yes"}}));
        client()->urlProtocolDidLoadData(*this, Data{'h', 'i'});
        client()->urlProtocolDidFinishLoading(*this);
    }
    // Nothing is left running once startLoading has returned, so there is nothing to stop.
    void stopLoading() override {}
};

class CannedClass : public URLProtocolClass {
public:
    bool canInitWithRequest(const URLRequest& request) const override {
        // Requests without a URL are turned down first, which makes reading the host valid. A
        // request carrying the "seen" property is declined as well, so a protocol could mark a
        // request and send it on without catching it again.
        return request.url() && request.url()->host() == "canned.test" && !URLProtocol::propertyForKey("seen", request);
    }
    std::shared_ptr<URLProtocol> makeProtocol(URLRequest request, std::shared_ptr<URLProtocolClient> client) const override {
        return std::make_shared<CannedProtocol>(std::move(request), std::move(client));
    }
};

TEST_F(URLSessionTest, RegisteredProtocolClassesServeTheSharedSessionBeforeTheNetwork) {
    auto canned = std::make_shared<CannedClass>();
    // Registration reaches the shared session. A session made from a configuration asks the
    // classes listed in that configuration, as the end of this test shows.
    ASSERT_TRUE(URLProtocolRegistry::registerClass(canned));
    auto shared = URLSession::shared();
    auto outcome = run(shared, URLRequest(URL::fromString("http://canned.test/x")));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(text(outcome.data), "hi");
    EXPECT_EQ(HTTPURLResponse::cast(outcome.response)->statusCode(), 203);

    // A marked request is declined and goes to the network (here: no such host).
    URLRequest marked(URL::fromString("http://canned.test/x"));
    marked.setTimeoutInterval(5);
    // The property travels with the request object and is what canInitWithRequest looks for. The
    // URL is the same as in the answered request above.
    URLProtocol::setProperty(true, "seen", marked);
    EXPECT_TRUE(URLProtocol::propertyForKey("seen", marked));
    EXPECT_TRUE(run(shared, marked).error);

    // Any other session, default configuration included, goes to the network too...
    URLRequest request(URL::fromString("http://canned.test/x"));
    request.setTimeoutInterval(5);
    EXPECT_TRUE(run(URLSession::make(URLSessionConfiguration::defaultConfiguration()), request).error);
    // ...unless its own configuration lists the class.
    auto config = URLSessionConfiguration::defaultConfiguration();
    config.protocolClasses = {canned};
    // The same request failed just above, so the listed class is the one thing that makes the
    // difference.
    EXPECT_EQ(text(run(URLSession::make(config), request).data), "hi");
}

// Serves "lifecycle.test" and counts, per path, the loads started and stopped: "/finish"
// answers, "/fail" fails, "/redirect" tells of a redirect to "/finish" and nothing more, "/hang"
// waits to be stopped, "/hold" keeps the loading queue until the test lets it answer.
class LifecycleClass : public URLProtocolClass {
public:
    // Shared by the class object, the protocol instances it makes and the test, so counts stay
    // readable after an instance has gone.
    struct Loads {
        std::mutex mutex;
        std::map<std::string, int> started, stopped;
        DispatchSemaphore release;  // lets "/hold" answer
        // Set by a test to have that task cancelled from within makeProtocol. Being weak, it
        // doesn't keep the task alive, and when empty it cancels nothing.
        std::weak_ptr<URLSessionTask> cancelWhileMade;
        // The subscript creates a zero entry for a path not seen before. Tests that compare a
        // whole map should therefore ask only about paths they expect in it. The map passed in
        // must belong to this object, as its mutex is the one taken.
        int count(std::map<std::string, int>& of, const std::string& path) {
            std::lock_guard lock(mutex);
            return of[path];
        }
    };
    class Protocol : public URLProtocol {
    public:
        Protocol(URLRequest request, std::shared_ptr<URLProtocolClient> client, std::shared_ptr<Loads> loads)
            : URLProtocol(std::move(request), std::move(client)), loads_(std::move(loads)) {}
        void startLoading() override {
            // Counted before anything else happens, so a test can wait for "/hang" or "/hold" to
            // show up as started while the load is still open.
            note(loads_->started);
            const std::string path = request().url()->path();
            // Blocks the loading queue itself, so loads queued behind this one cannot start until
            // the test signals release.
            if (path == "/hold") loads_->release.wait();
            if (path == "/finish" || path == "/hold") {
                client()->urlProtocolDidReceiveResponse(*this, std::make_shared<HTTPURLResponse>(request().url(), 200, HeaderFields{}));
                client()->urlProtocolDidLoadData(*this, Data{'o', 'k'});
                client()->urlProtocolDidFinishLoading(*this);
            } else if (path == "/fail") {
                client()->urlProtocolDidFailWithError(*this, Error::make(platform::foundation::kURLErrorDomain, NSURLErrorCannotConnectToHost, "refused"));
            } else if (path == "/redirect") {
                // Returns without finishing or failing. The load of "/finish" is up to the client,
                // which makes a second instance for it, and this instance still has to be stopped.
                client()->urlProtocolWasRedirectedToRequest(*this, URLRequest(URL::fromString("http://lifecycle.test/finish")),
                                                            std::make_shared<HTTPURLResponse>(request().url(), 302, HeaderFields{}));
            }
        }
        void stopLoading() override { note(loads_->stopped); }

    private:
        // Used for both maps. The path comes from the instance's own request, so after a redirect
        // the old and the new load are counted separately.
        void note(std::map<std::string, int>& of) {
            std::lock_guard lock(loads_->mutex);
            ++of[request().url()->path()];
        }
        std::shared_ptr<Loads> loads_;
    };
    bool canInitWithRequest(const URLRequest& request) const override {
        return request.url() && request.url()->host() == "lifecycle.test";
    }
    std::shared_ptr<URLProtocol> makeProtocol(URLRequest request, std::shared_ptr<URLProtocolClient> client) const override {
        // Cancels at the moment when the load has been chosen but its instance does not exist yet.
        if (auto task = loads->cancelWhileMade.lock()) task->cancel();
        return std::make_shared<Protocol>(std::move(request), std::move(client), loads);
    }
    // Each class object gets its own counts, so a test that makes a new one starts from empty
    // maps.
    std::shared_ptr<Loads> loads = std::make_shared<Loads>();
};

class ProtocolLifecycleTest : public URLSessionTest {
protected:
    // The session has no delegate. What happens is seen through the completion handler and the
    // class's counts.
    std::shared_ptr<URLSession> sessionFor(const std::shared_ptr<LifecycleClass>& protocolClass) {
        auto config = URLSessionConfiguration::defaultConfiguration();
        config.protocolClasses = {protocolClass};
        return URLSession::make(config);
    }
    static URLRequest at(const std::string& path) { return URLRequest(URL::fromString("http://lifecycle.test" + path)); }
    // Starts and stops run in order on one loading queue: once a later load has been stopped,
    // everything queued for the earlier ones has run.
    void flushLoadingQueue() {
        // A class object of its own keeps the flusher's "/finish" out of the counts under test.
        auto flusher = std::make_shared<LifecycleClass>();
        EXPECT_FALSE(run(sessionFor(flusher), at("/finish")).error);
        // A load's stop may run after its task has completed, so the completion alone is not
        // enough and the count is polled.
        EXPECT_TRUE(waitUntil([&] { return flusher->loads->count(flusher->loads->stopped, "/finish") == 1; }));
    }
};

TEST_F(ProtocolLifecycleTest, EveryStartedLoadIsStoppedOnceHoweverItEnds) {
    // The stops map is expected of the starts too. For "/redirect" it holds two loads, the one
    // that redirected and the one for "/finish", and the task ends without an error.
    struct Case {
        const char* path;
        std::optional<long> error;
        std::map<std::string, int> stops;
    };
    for (const Case& c : {Case{"/finish", std::nullopt, {{"/finish", 1}}},
                          Case{"/fail", NSURLErrorCannotConnectToHost, {{"/fail", 1}}},
                          Case{"/redirect", std::nullopt, {{"/redirect", 1}, {"/finish", 1}}},
                          Case{"/hang", NSURLErrorCancelled, {{"/hang", 1}}}}) {
        SCOPED_TRACE(c.path);
        auto protocolClass = std::make_shared<LifecycleClass>();
        auto& loads = *protocolClass->loads;
        Outcome outcome;
        // This load doesn't end by itself, so it cannot go through run(). The test waits until it
        // has started and then cancels it, which is the end that has to lead to the stop.
        if (std::string(c.path) == "/hang") {
            DispatchSemaphore finished;
            auto task = sessionFor(protocolClass)->dataTaskWith(at(c.path), [&](auto, auto, auto error) {
                outcome.error = error;
                finished.signal();
            });
            task->resume();
            ASSERT_TRUE(waitUntil([&] { return loads.count(loads.started, c.path) == 1; }));
            task->cancel();
            ASSERT_TRUE(finished.wait(5.0));
        } else {
            outcome = run(sessionFor(protocolClass), at(c.path));
        }
        EXPECT_EQ(outcome.error ? std::optional<long>(outcome.error->code) : std::nullopt, c.error);
        // Needed before comparing, since the last stop may still be queued when the task
        // completes.
        flushLoadingQueue();
        // Held while whole maps are compared. count() takes the same mutex and must not be called
        // from here on.
        std::lock_guard lock(loads.mutex);
        EXPECT_EQ(loads.stopped, c.stops);
        EXPECT_EQ(loads.started, c.stops) << "each started load, and only those, is stopped";
    }
}

TEST_F(ProtocolLifecycleTest, ALoadCancelledBeforeItStartsIsNeverStarted) {
    // Covers two moments before the start: during makeProtocol, and after that while the load
    // waits its turn in the loading queue.
    for (bool whileMade : {true, false}) {
        SCOPED_TRACE(whileMade ? "cancelled while its instance is made" : "cancelled while an earlier load holds the loading queue");
        auto protocolClass = std::make_shared<LifecycleClass>();
        auto& loads = *protocolClass->loads;
        auto on = sessionFor(protocolClass);
        std::shared_ptr<URLSessionDataTask> holder;
        if (!whileMade) {
            holder = on->dataTaskWith(at("/hold"));
            holder->resume();
            // Once "/hold" has started, it occupies the loading queue, and the load for "/x" can
            // get no further than waiting behind it.
            ASSERT_TRUE(waitUntil([&] { return loads.count(loads.started, "/hold") == 1; }));
        }
        std::optional<long> code;
        int completions = 0;
        DispatchSemaphore finished;
        auto task = on->dataTaskWith(at("/x"), [&](auto, auto, auto error) {
            if (error) code = error->code;
            ++completions;
            finished.signal();
        });
        // Must be set before resume, because makeProtocol looks at it when the task asks for an
        // instance.
        if (whileMade) loads.cancelWhileMade = task;
        task->resume();
        if (!whileMade) task->cancel();
        // In the second pass "/hold" is still blocking here, so the cancelled task has to complete
        // without the loading queue's help.
        ASSERT_TRUE(finished.wait(5.0));
        EXPECT_EQ(code, NSURLErrorCancelled);
        // Frees "/hold" in the second pass so the queue can move on. In the first pass nobody is
        // waiting for it.
        loads.release.signal();
        // Had the start of "/x" still been queued, it would have run by the time the flush ends,
        // so a count of zero now means it was dropped.
        flushLoadingQueue();
        EXPECT_EQ(loads.count(loads.started, "/x"), 0) << "the request was sent after the host cancelled";
        // A load that was not started must not be stopped either, which is the other half of
        // pairing starts with stops.
        EXPECT_EQ(loads.count(loads.stopped, "/x"), 0);
        EXPECT_EQ(completions, 1);
    }
}

TEST(HTTPURLResponse, RepeatedFieldsJoinUnderTheFirstSpelling) {
    // Two fields that differ only in case become one, with values joined in order by ", ".
    // Together with X-Len that leaves two entries.
    HTTPURLResponse response(std::nullopt, 200, {{"Set-Cookie", "a=1"}, {"set-cookie", "b=2"}, {"X-Len", "4"}});
    EXPECT_EQ(response.allHeaderFields().size(), 2u);
    EXPECT_EQ(response.valueForHTTPHeaderField("SET-COOKIE"), "a=1, b=2");
    EXPECT_EQ(response.valueForHTTPHeaderField("missing"), std::nullopt);
}

TEST(URLRequest, HeaderFieldsReplaceAndAppendWithoutRegardToCase) {
    URLRequest request(URL::fromString("http://127.0.0.1/"));
    request.setValue("a", "Accept");
    request.addValue("b", "accept");
    request.setValue("json", "content-type");
    request.setValue("xml", "Content-Type");
    // addValue joins with a bare comma. setValue replaces the value but keeps the spelling first
    // used, so "xml" ends up under "content-type".
    EXPECT_EQ(request.allHTTPHeaderFields(), (HeaderFields{{"Accept", "a,b"}, {"content-type", "xml"}}));
    // Setting no value removes the field, again whatever the case of the name.
    request.setValue(std::nullopt, "ACCEPT");
    EXPECT_EQ(request.valueForHTTPHeaderField("accept"), std::nullopt);
}

}  // namespace

namespace {

// Redirects "redirect.test/from" to "redirect.test/to", then fails the old load as a redirect
// ends it; "/to" is answered.
class RedirectingProtocol : public URLProtocol {
public:
    using URLProtocol::URLProtocol;
    void startLoading() override {
        const auto& url = *request().url();
        if (url.path() == "/from") {
            URLRequest next(URL::fromString("http://redirect.test/to"));
            auto response = std::make_shared<HTTPURLResponse>(request().url(), 302, HeaderFields{{"Location", "/to"}});
            client()->urlProtocolWasRedirectedToRequest(*this, next, response);
            // Comes after the redirect has been reported, so it concerns a load that has already
            // been replaced. If it counted, the task would end with this error and not with the
            // reply from "/to".
            client()->urlProtocolDidFailWithError(*this, Error::make(platform::foundation::kCocoaErrorDomain, 3072, ""));
            return;
        }
        client()->urlProtocolDidReceiveResponse(*this, std::make_shared<HTTPURLResponse>(request().url(), 200, HeaderFields{}));
        client()->urlProtocolDidLoadData(*this, Data{'t', 'o'});
        client()->urlProtocolDidFinishLoading(*this);
    }
    void stopLoading() override {}
};

class RedirectingClass : public URLProtocolClass {
public:
    bool canInitWithRequest(const URLRequest& request) const override {
        // Accepts the whole host, so the redirected request is served by a new instance of the
        // same protocol.
        return request.url() && request.url()->host() == "redirect.test";
    }
    std::shared_ptr<URLProtocol> makeProtocol(URLRequest request, std::shared_ptr<URLProtocolClient> client) const override {
        return std::make_shared<RedirectingProtocol>(std::move(request), std::move(client));
    }
};

}  // namespace

TEST_F(URLSessionTest, AProtocolsRedirectIsFollowedOnANewLoadAndTheOldLoadsEndIsIgnored) {
    auto config = URLSessionConfiguration::defaultConfiguration();
    config.protocolClasses = {std::make_shared<RedirectingClass>()};
    // Uses the fixture's delegate, which lets the test read the redirect count from the metrics.
    auto redirecting = URLSession::make(config, delegate, delegateQueue);
    auto outcome = run(redirecting, URLRequest(URL::fromString("http://redirect.test/from")));
    EXPECT_FALSE(outcome.error);
    EXPECT_EQ(text(outcome.data), "to");
    ASSERT_TRUE(outcome.response);
    // Both the data and the response come from the second load: "to" as the body, and the new URL
    // instead of "/from".
    EXPECT_EQ(outcome.response->url(), URL::fromString("http://redirect.test/to"));
    EXPECT_EQ(delegate->metrics->redirectCount, 1);
}

TEST_F(URLSessionTest, ACancelledTasksMetricsHoldTheHopInProgressWithItsResponse) {
    auto collector = startCollector();
    ASSERT_TRUE(collector);
    Collector::Answer trickling;
    trickling.body = std::string(300, 't');
    // 300 bytes at 0.02 s each take about 6 s, which leaves ample time to cancel in the middle of
    // the body.
    trickling.trickle = 0.02;
    ASSERT_TRUE(collector->script("/trickle", {trickling}));
    auto task = session->dataTaskWith(URLRequest(collector->url("/trickle")));
    task->resume();
    // A response is set once the headers have arrived, so from here on the hop is in progress and
    // has something to report.
    ASSERT_TRUE(waitUntil([&] { return task->response() != nullptr; }));
    task->cancel();
    ASSERT_TRUE(delegate->done.wait(10.0));
    drain(delegateQueue);
    std::lock_guard lock(delegate->mutex);
    ASSERT_TRUE(delegate->metrics);
    // The unfinished hop has to appear in the metrics with its request and its 200 response, even
    // though the task itself ends as cancelled.
    ASSERT_EQ(delegate->metrics->transactionMetrics.size(), 1u);
    const auto& hop = delegate->metrics->transactionMetrics[0];
    EXPECT_EQ(hop.request.url(), collector->url("/trickle"));
    ASSERT_TRUE(HTTPURLResponse::cast(hop.response));
    EXPECT_EQ(HTTPURLResponse::cast(hop.response)->statusCode(), 200);
    EXPECT_EQ(delegate->error->code, NSURLErrorCancelled);
}
