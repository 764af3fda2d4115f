// The questions a session puts to its delegate, one hop at a time, against the collector.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLError.hpp"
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
using platform::foundation::Value;
using ovtest::Collector;

// Records every callback as a line and answers each question with the behaviour a test sets
// (the default answer when none is set).
class AnsweringDelegate : public URLSessionDelegate {
public:
    // Each hook runs inside its callback, after the event line is noted and with the mutex free.
    // It may answer at once, keep the completion for later or drop it unanswered.
    std::function<void(const URLRequest&, RedirectCompletion)> redirect;
    std::function<void(const URLAuthenticationChallengeRef&, ChallengeCompletion)> challenge;
    std::function<void(const URLResponseRef&, ResponseCompletion)> response;

    void urlSessionWillPerformHTTPRedirection(URLSession&, URLSessionTask&, const std::shared_ptr<const HTTPURLResponse>& r,
                                              URLRequest newRequest, RedirectCompletion completion) override {
        // The line carries the target's path without its query, so a redirect to "/to?x=1" would
        // be noted as "redirect 302 to /to".
        note("redirect " + std::to_string(r->statusCode()) + " to " + newRequest.url()->path());
        if (redirect) redirect(newRequest, completion);
        else completion(newRequest);
    }
    void urlSessionDidReceiveChallenge(URLSession&, URLSessionTask&, const URLAuthenticationChallengeRef& c,
                                       ChallengeCompletion completion) override {
        note("challenge " + c->protectionSpace().authenticationMethod());
        {
            // The lock ends before the question is answered. std::mutex is not recursive, so an
            // answer that led straight to another callback on the same thread would deadlock if it
            // were still held.
            std::lock_guard lock(mutex);
            challenges.push_back(c);
        }
        if (challenge) challenge(c, completion);
        else completion(URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt);
    }
    void urlSessionDidReceiveResponse(URLSession&, URLSessionTask&, const URLResponseRef& r,
                                      ResponseCompletion completion) override {
        // The cast yields null for a response that is not HTTP, and the line then reads "response
        // 0".
        auto http = HTTPURLResponse::cast(r);
        note("response " + std::to_string(http ? http->statusCode() : 0));
        if (response) response(r, completion);
        else completion(URLSessionResponseDisposition::allow);
    }
    void urlSessionDidReceiveData(URLSession&, URLSessionTask&, const Data& data) override {
        std::lock_guard lock(mutex);
        // A body may arrive in several chunks. All bytes are appended, but consecutive chunks
        // share one "data" line, so expected lists don't depend on how the transport splits the
        // body.
        body.insert(body.end(), data.begin(), data.end());
        if (events.empty() || events.back() != "data") events.push_back("data");
    }
    void urlSessionDidFinishCollecting(URLSession&, URLSessionTask&, const URLSessionTaskMetrics& m) override {
        // The event is pushed directly because note() would try to take the mutex this method
        // already holds.
        std::lock_guard lock(mutex);
        metrics = m;
        events.push_back("metrics");
    }
    void urlSessionDidCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Error>& e) override {
        {
            // The error and the last line are stored before the signal, so a test woken by done
            // finds both in place. The inner scope frees the mutex before the waiter wakes.
            std::lock_guard lock(mutex);
            error = e;
            events.push_back("complete");
        }
        done.signal();
    }
    void note(const std::string& line) {
        std::lock_guard lock(mutex);
        events.push_back(line);
    }
    // Hands out a copy made under the lock, so the caller can compare it while later callbacks
    // append to the original.
    std::vector<std::string> lines() {
        std::lock_guard lock(mutex);
        return events;
    }

    // Guards the recorded fields below in the callbacks. Tests read body, metrics and error
    // without it, once the task is done and the delegate queue has been drained.
    std::mutex mutex;
    std::vector<std::string> events;
    std::vector<URLAuthenticationChallengeRef> challenges;
    Data body;
    std::optional<URLSessionTaskMetrics> metrics;
    std::optional<Error> error;
    // Signalled once per completed task. Each load() takes one signal, so a delegate can serve
    // several loads in a row.
    DispatchSemaphore done;
};

Collector::Answer answer(int status, std::map<std::string, std::string> headers = {}, std::string body = "{}") {
    Collector::Answer a;
    a.status = status;
    a.headers = std::move(headers);
    a.body = std::move(body);
    return a;
}

// A request without headers and one lacking this field both give "", which lets a test check that
// a field was not sent by comparing with an empty string.
std::string header(const Value& request, const std::string& name) {
    const Value* headers = request.find("headers");
    const Value* value = headers ? headers->find(name) : nullptr;
    return value ? value->stringOr("") : "";
}

// Holds one collector, delegate and session per test. Tests replace these members to change the
// server or the configuration, and load() uses whatever they hold at the time of the call.
class URLSessionQuestionsTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        std::string why;
        collector = Collector::start({}, &why);
        // A fatal failure here makes gtest skip the test body, so the tests may use the collector
        // without checking it again.
        ASSERT_TRUE(collector) << why;
        delegate = std::make_shared<AnsweringDelegate>();
        session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate,
                                   DispatchQueue::make("questions delegate queue"));
    }

    /// Runs a delegate-driven task to its end and returns the callbacks' lines.
    std::vector<std::string> load(const std::string& path, const std::shared_ptr<URLSession>& on = nullptr) {
        // A session passed in must have been made with the current delegate, because the wait and
        // the returned lines both come from that member. Without an argument the fixture's session
        // is used.
        auto s = on ? on : session;
        // No completion handler is given, so the response and the body go to the delegate.
        s->dataTaskWith(URLRequest(collector->url(path)))->resume();
        EXPECT_TRUE(delegate->done.wait(20.0)) << "the task never completed";
        // Drained before the lines are read, so that nothing still queued for the delegate can
        // change the result.
        drain(s->delegateQueue());
        return delegate->lines();
    }

    std::unique_ptr<Collector> collector;
    std::shared_ptr<AnsweringDelegate> delegate;
    std::shared_ptr<URLSession> session;
};

using Lines = std::vector<std::string>;

TEST_F(URLSessionQuestionsTest, ARedirectChainIsTwoHopsWithATransactionEach) {
    auto certificate = ovtest::TestCertificate::make();
    ASSERT_TRUE(certificate) << "openssl could not make a certificate";
    // The first pass uses the plain server from SetUp. The second replaces it with a TLS server,
    // and load() then builds its URL from the new one.
    for (bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        auto config = URLSessionConfiguration::defaultConfiguration();
        if (https) {
            Collector::Options options;
            options.certificatePath = certificate->certificatePath();
            options.keyPath = certificate->keyPath();
            std::string why;
            collector = Collector::start(options, &why);
            ASSERT_TRUE(collector) << why;
            // The certificate the server presents doubles as the CA file, so the delegate's
            // default answer to the trust question lets the connection through.
            config.caFile = certificate->certificatePath();
        }
        // A fresh delegate for each pass, since lines and body only ever grow and the second pass
        // would otherwise compare against both.
        delegate = std::make_shared<AnsweringDelegate>();
        session = URLSession::make(config, delegate);
        ASSERT_TRUE(collector->script("/start", {answer(302, {{"Location", "/final"}}, "moved")}));
        ASSERT_TRUE(collector->script("/final", {answer(200, {}, "done")}));

        // The 302 shows up as a redirect and not as a response, so there is one "response" line
        // for two hops. Its body "moved" is dropped too: the delegate ends up with "done" alone.
        Lines expected{"redirect 302 to /final", "response 200", "data", "metrics", "complete"};
        // Over TLS the first hop opens the connection (one trust question); the second reuses it.
        if (https) expected.insert(expected.begin(), "challenge NSURLAuthenticationMethodServerTrust");
        EXPECT_EQ(load("/start"), expected);
        EXPECT_FALSE(delegate->error);
        EXPECT_EQ(std::string(delegate->body.begin(), delegate->body.end()), "done");
        // Asserted before the elements are indexed. Two transactions go with a redirectCount of 1,
        // because the first hop is the original request and not a redirect.
        ASSERT_EQ(delegate->metrics->transactionMetrics.size(), 2u);
        EXPECT_EQ(delegate->metrics->redirectCount, 1);
        EXPECT_EQ(HTTPURLResponse::cast(delegate->metrics->transactionMetrics[0].response)->statusCode(), 302);
        EXPECT_EQ(delegate->metrics->transactionMetrics[1].request.url()->path(), "/final");
        // Holds in both passes: the hop to "/final" goes to the same host and port, so it travels
        // on the connection the first hop opened.
        EXPECT_TRUE(delegate->metrics->transactionMetrics[1].isReusedConnection);
        EXPECT_EQ(collector->received().size(), 2u);
    }
}

TEST_F(URLSessionQuestionsTest, RefusingARedirectDeliversTheRedirectResponseItself) {
    ASSERT_TRUE(collector->script("/start", {answer(302, {{"Location", "/final"}}, "moved")}));
    // Answering with no request refuses the redirect. The 302 then becomes the final response, its
    // body "moved" is delivered as data, and "/final" is not requested, hence one transaction and
    // one received request.
    delegate->redirect = [](const URLRequest&, RedirectCompletion completion) { completion(std::nullopt); };

    EXPECT_EQ(load("/start"), (Lines{"redirect 302 to /final", "response 302", "data", "metrics", "complete"}));
    EXPECT_FALSE(delegate->error);
    EXPECT_EQ(std::string(delegate->body.begin(), delegate->body.end()), "moved");
    EXPECT_EQ(delegate->metrics->transactionMetrics.size(), 1u);
    EXPECT_EQ(collector->received().size(), 1u);
}

TEST_F(URLSessionQuestionsTest, RedirectsFollowTheMethodRulesAndKeepTheHeaders) {
    // When keepsBody is false the Content-Type must go together with the body it described, while
    // other fields such as X-Custom stay.
    struct Case {
        int status;
        std::string method, expectedMethod;
        bool keepsBody;
    };
    // 301 and 302 turn a POST into a GET, and 303 does so for a PUT. 307 and 308 repeat the method
    // and the body. The last row shows that 302 rewrites POST but leaves PUT alone, body included.
    const Case cases[] = {
        {301, "POST", "GET", false}, {302, "POST", "GET", false}, {303, "PUT", "GET", false},
        {307, "POST", "POST", true}, {308, "PUT", "PUT", true},   {302, "PUT", "PUT", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
        // Clears what the previous case left behind, so the count of two below covers this case's
        // requests alone.
        ASSERT_TRUE(collector->reset());
        ASSERT_TRUE(collector->script("/from", {answer(c.status, {{"Location", "/to?x=1"}})}));
        URLRequest request(collector->url("/from"));
        request.setHttpMethod(c.method);
        request.setHttpBody(Data{'b', 'o', 'd', 'y'});
        request.setValue("text/plain", "Content-Type");
        request.setValue("kept", "X-Custom");
        DispatchSemaphore finished;
        std::optional<Error> error;
        // The handler fills in locals by reference, and error is read only after the wait has
        // succeeded.
        session->dataTaskWith(request, [&](auto, auto, auto e) {
            error = e;
            finished.signal();
        })->resume();
        ASSERT_TRUE(finished.wait(20.0));
        ASSERT_FALSE(error) << error->description;
        auto received = collector->received();
        ASSERT_EQ(received.size(), 2u);
        // Index 0 is the request to "/from" and index 1 the redirected one. The relative Location
        // is resolved against the first URL and keeps its query.
        EXPECT_EQ(received[1].find("path")->stringOr(""), "/to?x=1");
        EXPECT_EQ(received[1].find("method")->stringOr(""), c.expectedMethod);
        EXPECT_EQ(received[1].find("body_text")->stringOr(""), c.keepsBody ? "body" : "");
        EXPECT_EQ(header(received[1], "Content-Type"), c.keepsBody ? "text/plain" : "");
        EXPECT_EQ(header(received[1], "X-Custom"), "kept");
    }
}

TEST_F(URLSessionQuestionsTest, AChallengeAnsweredWithACredentialRetriesWithIt) {
    // The two answers for one path are served in turn: the 401 to the first request and the 200 to
    // the retry.
    ASSERT_TRUE(collector->script("/private", {answer(401, {{"WWW-Authenticate", "Basic realm=\"vault\""}}, "no"),
                                               answer(200, {}, "secret")}));
    delegate->challenge = [](const URLAuthenticationChallengeRef&, ChallengeCompletion completion) {
        completion(URLSessionAuthChallengeDisposition::useCredential, URLCredential("user", "pass"));
    };

    // The 401 is used up by the challenge and gets no "response" line. It can still be read
    // through the challenge's failureResponse, and its hop counts as a transaction, which makes
    // two.
    EXPECT_EQ(load("/private"),
              (Lines{"challenge NSURLAuthenticationMethodHTTPBasic", "response 200", "data", "metrics", "complete"}));
    EXPECT_EQ(std::string(delegate->body.begin(), delegate->body.end()), "secret");
    ASSERT_EQ(delegate->challenges.size(), 1u);
    const auto& space = delegate->challenges[0]->protectionSpace();
    EXPECT_EQ(space.realm(), "vault");
    EXPECT_EQ(space.host(), "127.0.0.1");
    EXPECT_EQ(space.port(), collector->port());
    EXPECT_EQ(HTTPURLResponse::cast(delegate->challenges[0]->failureResponse())->statusCode(), 401);
    auto received = collector->received();
    ASSERT_EQ(received.size(), 2u);
    // The first request goes out without credentials. They are sent only after the server has
    // asked and the delegate has answered.
    EXPECT_EQ(header(received[0], "Authorization"), "");
    // base64("user:pass"), from the shell's base64.
    EXPECT_EQ(header(received[1], "Authorization"), "Basic dXNlcjpwYXNz");
    EXPECT_EQ(delegate->metrics->transactionMetrics.size(), 2u);
}

TEST_F(URLSessionQuestionsTest, ChallengeAnswersOtherThanACredential) {
    struct Case {
        URLSessionAuthChallengeDisposition disposition;
        Lines lines;
        std::optional<long> error;
    };
    // Default handling and rejection both let the 401 through as an ordinary response with its
    // body and no error. Cancelling ends the task with an error before any response is delivered.
    const Case cases[] = {
        {URLSessionAuthChallengeDisposition::performDefaultHandling,
         {"challenge NSURLAuthenticationMethodHTTPDigest", "response 401", "data", "metrics", "complete"}, std::nullopt},
        {URLSessionAuthChallengeDisposition::rejectProtectionSpace,
         {"challenge NSURLAuthenticationMethodHTTPDigest", "response 401", "data", "metrics", "complete"}, std::nullopt},
        {URLSessionAuthChallengeDisposition::cancelAuthenticationChallenge,
         {"challenge NSURLAuthenticationMethodHTTPDigest", "metrics", "complete"}, NSURLErrorCancelled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.disposition));
        delegate = std::make_shared<AnsweringDelegate>();
        session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate);
        // The server offers Basic and Digest in one header, and the expected lines hold a single
        // Digest question. Rejecting that one does not lead to a second question about Basic.
        ASSERT_TRUE(collector->script(
            "/private", {answer(401, {{"WWW-Authenticate", "Basic realm=\"a\", Digest realm=\"b\", nonce=\"n1\", qop=\"auth\""}},
                                "denied")}));
        delegate->challenge = [&](const URLAuthenticationChallengeRef&, ChallengeCompletion completion) {
            completion(c.disposition, std::nullopt);
        };
        EXPECT_EQ(load("/private"), c.lines);
        // Reduces the error to an optional code, so that "no error" compares equal to the table's
        // nullopt.
        EXPECT_EQ(delegate->error ? std::optional<long>(delegate->error->code) : std::nullopt, c.error);
        EXPECT_EQ(std::string(delegate->body.begin(), delegate->body.end()), c.error ? "" : "denied");
    }
}

// The credential is the same as for Basic. The server's challenge decides which form it takes in
// the Authorization header.
TEST_F(URLSessionQuestionsTest, ADigestCredentialIsSentAsADigestAnswer) {
    ASSERT_TRUE(collector->script(
        "/private", {answer(401, {{"WWW-Authenticate", "Digest realm=\"vault\", nonce=\"abc\", qop=\"auth\", opaque=\"o\""}}),
                     answer(200, {}, "ok")}));
    delegate->challenge = [](const URLAuthenticationChallengeRef&, ChallengeCompletion completion) {
        completion(URLSessionAuthChallengeDisposition::useCredential, URLCredential("user", "pass"));
    };
    load("/private");
    EXPECT_FALSE(delegate->error);
    auto received = collector->received();
    ASSERT_EQ(received.size(), 2u);
    std::string authorization = header(received[1], "Authorization");
    // rfind with position 0 matches at the very start or not at all, so this is a "starts with"
    // check. The rest of the header holds values that vary, such as the computed response.
    EXPECT_EQ(authorization.rfind("Digest username=\"user\", realm=\"vault\", nonce=\"abc\", uri=\"/private\"", 0), 0u)
        << authorization;
    // The opaque value has to come back to the server unchanged, while the password's text must
    // not appear anywhere in the header.
    EXPECT_NE(authorization.find("opaque=\"o\""), std::string::npos);
    EXPECT_EQ(authorization.find("pass"), std::string::npos);
}

TEST_F(URLSessionQuestionsTest, ACancelledResponseFailsWithCancelledAndDeliversNoData) {
    ASSERT_TRUE(collector->script("/body", {answer(200, {}, std::string(200000, 'x'))}));
    delegate->response = [](const URLResponseRef&, ResponseCompletion completion) {
        completion(URLSessionResponseDisposition::cancel);
    };
    // Metrics and completion are still reported after a cancel. What is missing is the "data"
    // line, although the server had 200000 bytes to send.
    EXPECT_EQ(load("/body"), (Lines{"response 200", "metrics", "complete"}));
    ASSERT_TRUE(delegate->error);
    EXPECT_EQ(delegate->error->code, NSURLErrorCancelled);
    EXPECT_TRUE(delegate->body.empty());
}

TEST_F(URLSessionQuestionsTest, ALaterAnswerFromAnotherThreadLetsTheBodyThrough) {
    ASSERT_TRUE(collector->script("/body", {answer(200, {}, std::string(300000, 'y'))}));
    // Keeps the completion alive beyond the callback. If it were destroyed unanswered, the task
    // would be cancelled instead of waiting.
    std::optional<ResponseCompletion> held;
    DispatchSemaphore asked;
    delegate->response = [&](const URLResponseRef&, ResponseCompletion completion) {
        held.emplace(std::move(completion));
        asked.signal();
    };
    // load() would block until the task ends, and this task cannot end before the test answers, so
    // the steps are done by hand here.
    session->dataTaskWith(URLRequest(collector->url("/body")))->resume();
    ASSERT_TRUE(asked.wait(20.0));
    EXPECT_TRUE(delegate->body.empty());  // nothing before "allow"
    // Joined at once, so the answer has been given from the other thread before the test starts
    // waiting for completion.
    std::thread([&] { (*held)(URLSessionResponseDisposition::allow); }).join();
    ASSERT_TRUE(delegate->done.wait(20.0));
    drain(session->delegateQueue());
    EXPECT_FALSE(delegate->error);
    EXPECT_EQ(delegate->body.size(), 300000u);
}

TEST_F(URLSessionQuestionsTest, AHandlerReleasedUnansweredCancelsInsteadOfHanging) {
    ASSERT_TRUE(collector->script("/start", {answer(302, {{"Location", "/final"}})}));
    ASSERT_TRUE(collector->script("/body", {answer(200, {}, "never seen")}));
    // The completion is a by-value parameter, so it is destroyed unanswered when the empty lambda
    // returns. That counts as a cancel, both for a redirect here and for a response below.
    delegate->redirect = [](const URLRequest&, RedirectCompletion) {};
    delegate->response = [](const URLResponseRef&, ResponseCompletion) {};

    EXPECT_EQ(load("/start"), (Lines{"redirect 302 to /final", "metrics", "complete"}));
    EXPECT_EQ(delegate->error->code, NSURLErrorCancelled);

    // The old delegate still holds the first load's lines and error, so the second question gets a
    // new delegate and a session made with it.
    delegate = std::make_shared<AnsweringDelegate>();
    delegate->response = [](const URLResponseRef&, ResponseCompletion) {};
    session = URLSession::make(URLSessionConfiguration::defaultConfiguration(), delegate);
    EXPECT_EQ(load("/body"), (Lines{"response 200", "metrics", "complete"}));
    EXPECT_EQ(delegate->error->code, NSURLErrorCancelled);
    EXPECT_TRUE(delegate->body.empty());
}

TEST_F(URLSessionQuestionsTest, ServerTrustIsAskedOncePerNewConnection) {
    auto certificate = ovtest::TestCertificate::make();
    ASSERT_TRUE(certificate) << "openssl could not make a certificate";
    Collector::Options options;
    options.certificatePath = certificate->certificatePath();
    options.keyPath = certificate->keyPath();
    std::string why;
    auto tls = Collector::start(options, &why);
    ASSERT_TRUE(tls) << why;
    // Replaces the plain server from SetUp, so that load() and the port check below refer to the
    // TLS one.
    collector = std::move(tls);
    auto config = URLSessionConfiguration::defaultConfiguration();
    config.caFile = certificate->certificatePath();
    session = URLSession::make(config, delegate);

    load("/one");
    // Only the lines are cleared. The challenges stay, so the size of 1 below covers both loads
    // and shows that the second added no trust question.
    delegate->events.clear();
    EXPECT_EQ(load("/two"), (Lines{"response 200", "data", "metrics", "complete"})) << "a reused connection asks nothing";
    ASSERT_EQ(delegate->challenges.size(), 1u);
    const auto& space = delegate->challenges[0]->protectionSpace();
    EXPECT_EQ(space.authenticationMethod(), NSURLAuthenticationMethodServerTrust);
    EXPECT_EQ(space.port(), collector->port());
    // Each finished task overwrites metrics, so these are those of "/two".
    EXPECT_TRUE(delegate->metrics->transactionMetrics[0].isReusedConnection);

    // A delegate that cancels the trust question stops the load (a fresh server: connections
    // are pooled across sessions).
    collector = Collector::start(options, &why);
    ASSERT_TRUE(collector) << why;
    delegate = std::make_shared<AnsweringDelegate>();
    delegate->challenge = [](const URLAuthenticationChallengeRef&, ChallengeCompletion completion) {
        completion(URLSessionAuthChallengeDisposition::cancelAuthenticationChallenge, std::nullopt);
    };
    // The handshake is refused before any request is answered, so there is no "response" line,
    // just metrics and completion.
    EXPECT_EQ(load("/three", URLSession::make(config, delegate)),
              (Lines{"challenge NSURLAuthenticationMethodServerTrust", "metrics", "complete"}));
    EXPECT_EQ(delegate->error->code, NSURLErrorCancelled);
}

TEST_F(URLSessionQuestionsTest, WithoutADelegateEveryQuestionGetsTheDefault) {
    ASSERT_TRUE(collector->script("/start", {answer(302, {{"Location", "/private"}})}));
    ASSERT_TRUE(collector->script("/private", {answer(401, {{"WWW-Authenticate", "Basic realm=\"r\""}}, "denied")}));
    DispatchSemaphore finished;
    std::optional<Data> data;
    URLResponseRef response;
    // The test keeps neither the session nor the task. The load must run to its end without the
    // caller holding on to them.
    URLSession::make(URLSessionConfiguration::defaultConfiguration())
        ->dataTaskWith(URLRequest(collector->url("/start")), [&](auto d, auto r, auto) {
            data = d;
            response = r;
            finished.signal();
        })
        ->resume();
    ASSERT_TRUE(finished.wait(20.0));
    // The redirect was followed and the Basic question got no credential, so the 401 from
    // "/private" reaches the handler as a normal response with its body.
    EXPECT_EQ(HTTPURLResponse::cast(response)->statusCode(), 401);
    EXPECT_EQ(std::string(data->begin(), data->end()), "denied");
}

TEST(URLCredential, TheDescriptionNeverShowsThePassword) {
    URLCredential credential("ann", "hunter2");
    // The user name may appear in the description but the password may not, so a credential can be
    // printed without giving it away.
    EXPECT_EQ(credential.description().find("hunter2"), std::string::npos);
    EXPECT_NE(credential.description().find("ann"), std::string::npos);
}

}  // namespace
