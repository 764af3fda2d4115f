/*
 * Carries one intercepted load from start to report. startLoading re-issues a flagged, mapped copy
 * of the request through the shared demultiplexer, whose callbacks pass response, data and end on
 * to the client while the body is measured. Challenges hop to the main queue for the delegate, and
 * their answers hop back to the client queue. Stopping clears the active task first, which
 * silences most callbacks, yet metrics and completion are still handled so that a stopped load can
 * be reported. The mutex guards the active task, the stopped flag and the pending challenge with
 * its handler; the delegate is called outside it.
 */
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolLoad.hpp"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLSession.hpp"
#include "tresk/Main/HttpReporter/QNSURLSessionDemux.hpp"
#include "tresk/Main/HttpReporter/ReporterRequestCompletionListener.hpp"
#include "tresk/Main/HttpReporter/RequestReport.hpp"

namespace tresk {

using platform::dispatch::DispatchQueue;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Error;
using platform::foundation::Value;
using platform::network::ChallengeCompletion;
using platform::network::URLAuthenticationChallengeRef;
using platform::network::URLCredential;
using platform::network::URLRequest;
using platform::network::URLSessionAuthChallengeDisposition;
using platform::network::URLSessionTask;

namespace {

// Counts as a cancel only together with the URL error domain; see urlSessionDidCompleteWithError.
constexpr long kCancelledCode = -999;
// Code of the error that ends a redirected load for its client, sent in the Cocoa error domain.
constexpr long kRedirectedCode = 3072;
// Logged in place of a status code when the response is not an HTTP one; it reaches neither the
// client nor the report.
constexpr long kNonHTTPStatus = 42;
// Failures that still make a report when the platform recorded no request or response.
constexpr long kReportedFailureCodes[] = {-1001, -1009, -1005};

std::string describe(const std::optional<platform::foundation::URL>& url) { return url ? url->absoluteString() : "(null)"; }

std::string elapsedText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

std::string pointerText(const void* pointer) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", pointer);
    return text;
}

double secondsNow() { return Date::now().timeIntervalSince1970; }

}  // namespace

// --- One load ---------------------------------------------------------------------------------

CustomHTTPProtocolLoad::CustomHTTPProtocolLoad(URLRequest request, std::shared_ptr<platform::network::URLProtocolClient> client)
    : CustomHTTPProtocol(std::move(request), std::move(client)) {
    // The parameters have been moved into the base class, so the text reads the members through
    // `this`. No shared_ptr owns the load yet, so a delegate called from here must not need shared
    // ownership of it.
    log(this, [&] {
        auto clientText = pointerText(this->client().get());
        return "init for " + describe(this->request().url()) + " from <" + clientText + " " + clientText + ">";
    });
}

CustomHTTPProtocolLoad::~CustomHTTPProtocolLoad() {
    // The delegate receives a pointer to a load whose destruction has begun; it is usable during
    // this call only and must not be kept.
    log(this, [] { return std::string("dealloc"); });
}

// Runs on the queue the loading system calls from, which the demultiplexer may also use for the
// callbacks. Everything the callbacks read is set before resume(), because the first of them may
// come right after it.
void CustomHTTPProtocolLoad::startLoading() {
    finished_ = false;
    startDate_ = Date::now();
    // Queues stand in for threads with run loops, and every queue runs in the default mode.
    modes_ = {platform::dispatch::NSDefaultRunLoopMode};

    URLRequest recursive = request();
    // The flag goes on a copy, and request() stays as the client sent it. The mapper's result
    // replaces that copy, so a mapper must build on the request it is given: without the flag,
    // canInitWithRequest would accept the re-issued load and intercept it again.
    setProperty(Value(true), kRecursiveFlagKey, recursive);
    if (auto mapper = requestCustomMapper()) recursive = mapper->mapCustomRequest(std::move(recursive));

    startTime_ = secondsNow();
    log(this, [&] { return "start " + describe(recursive.url()); });
    // Snapshot of the headers after mapping. unmappedHeaders compares it with request() on a
    // redirect to find what the mapper changed.
    recursiveHeaders_ = recursive.allHTTPHeaderFields();
    mutableData_.reset();

    auto demux = sharedDemux();
    auto task = demux->dataTask(recursive, weak_from_this(), modes_);
    // The queue the demultiplexer delivers this load's callbacks on: the calling queue, or a
    // serial one of the load's own when that is concurrent or there is none.
    clientThread_ = demux->taskInfoForTask(*task)->thread();
    {
        // Stored before resume(): the response, data and challenge callbacks return at once when
        // task() is null, so a later store could lose the first events.
        std::lock_guard guard(mutex_);
        activeTask_ = task;
    }
    task->resume();
}

void CustomHTTPProtocolLoad::stopLoading() {
    // A stop without a start has no start time and logs 0.0.
    log(this, [&] { return "stop (elapsed " + elapsedText(startTime_ ? secondsNow() - *startTime_ : 0.0) + ")"; });
    std::shared_ptr<URLSessionTask> task;
    {
        // The stopped flag and the cleared task change together and before cancel(), so the
        // completion caused by the cancel finds the load stopped and is not passed to the client.
        std::lock_guard guard(mutex_);
        stopped_ = true;
        task = activeTask_.lock();
        activeTask_.reset();
    }
    // Held strongly for this hop: a pending challenge's withdrawal always reaches the delegate.
    DispatchQueue::main()->async([self = shared_from_this()] { self->cancelPendingChallenge(); });
    // The load owns itself from here until urlSessionDidCompleteWithError lets go. After finished_
    // no further completion would come to break that cycle, so a finished load is not kept.
    if (task && !finished_) {
        // The loading system lets go of a stopped instance; it lives on until its cancelled
        // task's metrics and end have arrived, so a stopped load is still reported.
        keepAliveUntilCompletion_ = shared_from_this();
    }
    if (task) task->cancel();
    // An unfinished load leaves its start date in place here.
    if (finished_) invalidateStartDate();
}

std::shared_ptr<URLSessionTask> CustomHTTPProtocolLoad::task() const {
    std::lock_guard guard(mutex_);
    return activeTask_.lock();
}

URLAuthenticationChallengeRef CustomHTTPProtocolLoad::pendingChallenge() const {
    std::lock_guard guard(mutex_);
    return pendingChallenge_;
}

// Only the first call after a start sets the duration; later ones find no start date and keep the
// earlier value.
void CustomHTTPProtocolLoad::invalidateStartDate() {
    if (startDate_) delta_ = Date::now().timeIntervalSince(*startDate_);
    startDate_.reset();
}

// The weak reference means queued work does not prolong the load. If the load is gone when the
// block's turn comes, the block is dropped together with any completion handler it captured.
void CustomHTTPProtocolLoad::performOnClientQueue(std::function<void(CustomHTTPProtocolLoad&)> block) {
    std::weak_ptr<CustomHTTPProtocolLoad> weak = weak_from_this();
    clientThread_->async([weak, block = std::move(block)] {
        if (auto self = weak.lock()) block(*self);
    });
}

// --- Authentication ---------------------------------------------------------------------------

void CustomHTTPProtocolLoad::urlSessionDidReceiveChallenge(platform::network::URLSession&, URLSessionTask&,
                                                       const URLAuthenticationChallengeRef& challenge,
                                                       ChallengeCompletion completionHandler) {
    if (!task()) return;  // the dropped handler cancels the stopped load's task
    auto current = delegate();
    // Asked here on the client queue, before the hop to the main thread, so a challenge the
    // delegate declines gets default handling without waiting for the main queue.
    const bool canAuthenticate =
        current && current->customHTTPProtocolCanAuthenticateAgainstProtectionSpace(*this, challenge->protectionSpace());
    // Counted from startLoading and set even when the challenge then gets default handling. With
    // several challenges the last one's time goes into the report.
    authenticationTime_ = startTime_ ? secondsNow() - *startTime_ : 0.0;
    const std::string method = challenge->protectionSpace().authenticationMethod();
    if (!canAuthenticate) {
        log(this, [&] { return "cannot authenticate " + method; });
        completionHandler(URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt);
        return;
    }
    log(this, [&] { return "can authenticate " + method; });
    log(this, [&] { return "challenge " + method + " received"; });
    std::weak_ptr<CustomHTTPProtocolLoad> weak = weak_from_this();
    DispatchQueue::main()->async([weak, challenge, completionHandler] {
        if (auto self = weak.lock()) self->mainThreadDidReceiveAuthenticationChallenge(challenge, completionHandler);
    });
}

// Second half of the challenge path. A load holds one pending challenge at a time; a further one
// is cancelled and the first stays with the delegate. The slot is filled here, on the main queue,
// so no second challenge can take it between the check and the store; other threads can only empty
// it.
void CustomHTTPProtocolLoad::mainThreadDidReceiveAuthenticationChallenge(const URLAuthenticationChallengeRef& challenge,
                                                                     ChallengeCompletion completionHandler) {
    const std::string method = challenge->protectionSpace().authenticationMethod();
    bool otherPending;
    {
        std::lock_guard guard(mutex_);
        otherPending = pendingChallenge_ != nullptr;
    }
    if (otherPending) {
        log(this, [&] { return "challenge " + method + " cancelled; other challenge pending"; });
        clientThreadCompleteChallenge(completionHandler, URLSessionAuthChallengeDisposition::cancelAuthenticationChallenge,
                                      std::nullopt);
        return;
    }
    auto current = delegate();
    if (!current) {
        log(this, [&] { return "challenge " + method + " cancelled; no delegate method"; });
        clientThreadCompleteChallenge(completionHandler, URLSessionAuthChallengeDisposition::cancelAuthenticationChallenge,
                                      std::nullopt);
        return;
    }
    {
        // Stored before the delegate is called, because the delegate may resolve the challenge
        // from inside that call and resolveAuthenticationChallenge must then find it.
        std::lock_guard guard(mutex_);
        pendingChallenge_ = challenge;
        pendingChallengeCompletionHandler_ = completionHandler;
    }
    log(this, [&] { return "challenge " + method + " passed to delegate"; });
    if (!current->customHTTPProtocolDidReceiveAuthenticationChallenge(*this, challenge)) {
        // A delegate that takes no challenges would leave the load waiting until it is stopped.
        std::optional<ChallengeCompletion> handler;
        {
            std::lock_guard guard(mutex_);
            // The delegate may have resolved the challenge and still returned false. The slot is
            // then empty, `handler` stays unset and the completion is not called a second time.
            if (pendingChallenge_ == challenge) {
                handler = std::move(pendingChallengeCompletionHandler_);
                pendingChallengeCompletionHandler_.reset();
                pendingChallenge_.reset();
            }
        }
        if (handler) {
            clientThreadCompleteChallenge(*handler, URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt);
        }
    }
}

// Completion handlers run on the load's client queue, whichever thread decided the outcome.
void CustomHTTPProtocolLoad::clientThreadCompleteChallenge(ChallengeCompletion completionHandler,
                                                       URLSessionAuthChallengeDisposition disposition,
                                                       std::optional<URLCredential> credential) {
    performOnClientQueue([completionHandler, disposition, credential](CustomHTTPProtocolLoad&) {
        completionHandler(disposition, credential);
    });
}

// Whoever takes the handler under the lock also empties the slot, so a challenge is answered at
// most once. Resolving the same challenge twice makes the second call find nothing pending, and it
// only logs a mismatch ending in "/ (null)".
void CustomHTTPProtocolLoad::resolveAuthenticationChallenge(const URLAuthenticationChallengeRef& challenge,
                                                        std::optional<URLCredential> credential) {
    std::optional<ChallengeCompletion> handler;
    URLAuthenticationChallengeRef pending;
    {
        std::lock_guard guard(mutex_);
        pending = pendingChallenge_;
        // The test for a pending challenge keeps a null argument from matching an empty slot.
        if (pending && pending == challenge) {
            handler = std::move(pendingChallengeCompletionHandler_);
            pendingChallengeCompletionHandler_.reset();
            pendingChallenge_.reset();
        }
    }
    if (!handler) {
        log(nullptr, [&] {
            return "challenge resolution mismatch (" + (challenge ? challenge->description() : std::string("(null)")) + " / " +
                   (pending ? pending->description() : std::string("(null)")) + ")";
        });
        return;
    }
    const std::string method = challenge->protectionSpace().authenticationMethod();
    performOnClientQueue([handler = std::move(*handler), credential = std::move(credential), method](CustomHTTPProtocolLoad& self) {
        if (credential) {
            // The description names the user only, never the password.
            log(&self, [&] {
                return "challenge " + method + " resolved with <" + credential->description() + " " +
                       pointerText(&*credential) + ">";
            });
            handler(URLSessionAuthChallengeDisposition::useCredential, credential);
        } else {
            log(&self, [&] { return "challenge " + method + " resolved without credential"; });
            handler(URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt);
        }
    });
}

// Queued on the main queue by every stopLoading. When nothing is pending, or an answer got there
// first, it ends silently and the delegate hears of no withdrawal.
void CustomHTTPProtocolLoad::cancelPendingChallenge() {
    URLAuthenticationChallengeRef challenge;
    {
        std::lock_guard guard(mutex_);
        challenge = std::move(pendingChallenge_);
        pendingChallenge_.reset();
        pendingChallengeCompletionHandler_.reset();  // dropped: the stopped load's task is cancelled
    }
    if (!challenge) return;
    const std::string method = challenge->protectionSpace().authenticationMethod();
    if (auto current = delegate()) {
        log(this, [&] { return "challenge " + method + " cancellation passed to delegate"; });
        current->customHTTPProtocolDidCancelAuthenticationChallenge(*this, challenge);
    } else {
        log(this, [&] { return "challenge " + method + " cancellation failed; no delegate method"; });
    }
}

// --- The load's events ------------------------------------------------------------------------

void CustomHTTPProtocolLoad::urlSessionDidReceiveResponse(platform::network::URLSession&, URLSessionTask&,
                                                      const platform::network::URLResponseRef& response,
                                                      platform::network::ResponseCompletion completionHandler) {
    if (!task()) return;
    response_ = response;
    // Starts an empty body, so a response without data reports a size of 0, while a load that
    // never got a response reports no size. A further response starts the count again.
    mutableData_.emplace();
    auto http = platform::network::HTTPURLResponse::cast(response);
    const long status = http ? http->statusCode() : kNonHTTPStatus;
    log(this, [&] { return "received response " + std::to_string(status) + " / " + describe(response->url()) + " "; });
    client()->urlProtocolDidReceiveResponse(*this, response);
    // The task waits for this answer before delivering the body, so the client has the response
    // before its first data.
    completionHandler(platform::network::URLSessionResponseDisposition::allow);
}

// Restores a header only where the mapper changed it and the redirect still carries the mapper's
// value. If the client sent "A" and the mapper made it "B", a redirect with "B" goes back to "A",
// while one with "C" was set by someone else and stays.
URLRequest CustomHTTPProtocolLoad::unmappedHeaders(URLRequest redirected) const {
    const auto& original = request();
    for (const auto& [name, value] : recursiveHeaders_) {
        auto own = original.valueForHTTPHeaderField(name);
        if (own != value && redirected.valueForHTTPHeaderField(name) == value) redirected.setValue(own, name);
    }
    return redirected;
}

void CustomHTTPProtocolLoad::urlSessionWillPerformHTTPRedirection(
    platform::network::URLSession&, URLSessionTask&, const std::shared_ptr<const platform::network::HTTPURLResponse>& response,
    URLRequest newRequest, platform::network::RedirectCompletion) {
    auto current = task();
    if (!current) return;
    log(this, [&] {
        return "will redirect from " + describe(response ? response->url() : std::nullopt) + " to " + describe(newRequest.url());
    });
    // What the mapper added (a tracing identifier, its user agent) must not follow the load to
    // another host: the redirected load is mapped afresh for its own host.
    URLRequest redirected = unmappedHeaders(std::move(newRequest));
    // With the flag still set, canInitWithRequest would decline the redirected request as
    // recursive, and it would go on without interception, mapping or report.
    removePropertyForKey(kRecursiveFlagKey, redirected);
    client()->urlProtocolWasRedirectedToRequest(*this, std::move(redirected), response);
    current->cancel();
    // Marks the client's end as delivered, so the completion that follows the cancel is swallowed
    // and the client gets one failure, not two.
    clientToldEnd_ = true;
    client()->urlProtocolDidFailWithError(*this, Error::make(platform::foundation::kCocoaErrorDomain, kRedirectedCode, ""));
}

// Data arriving after a stop is neither counted nor passed on, so the body size of a stopped load
// covers what came before the stop. The client gets each block whole; the limit on kept bytes
// affects the report alone.
void CustomHTTPProtocolLoad::urlSessionDidReceiveData(platform::network::URLSession&, URLSessionTask&,
                                                  const platform::foundation::Data& data) {
    if (!task()) return;
    log(this, [&] { return "received " + std::to_string(data.size()) + " bytes of data"; });
    if (mutableData_) mutableData_->append(data);
    client()->urlProtocolDidLoadData(*this, data);
}

void CustomHTTPProtocolLoad::urlSessionWillCacheResponse(platform::network::URLSession&, URLSessionTask&,
                                                     platform::network::CachedURLResponse proposedResponse,
                                                     platform::network::CacheCompletion completionHandler) {
    if (!task()) return;
    log(this, [] { return std::string("will cache response"); });
    completionHandler(std::move(proposedResponse));
}

void CustomHTTPProtocolLoad::urlSessionDidCompleteWithError(platform::network::URLSession&, URLSessionTask&,
                                                        const std::optional<Error>& error) {
    // Breaks the self-ownership that stopLoading set up. Holding it in a local keeps the object
    // valid for the rest of this call, even if this was the last reference.
    auto keptAlive = std::move(keepAliveUntilCompletion_);  // released when this call returns
    bool stopped;
    {
        std::lock_guard guard(mutex_);
        stopped = stopped_;
    }
    const bool cancelled = error && error->domain == platform::foundation::kURLErrorDomain && error->code == kCancelledCode;
    // Only a cancel the loading system asked for (or one after the client had its end) is
    // swallowed; a load the class cancelled itself must still end for its client.
    if (cancelled && (stopped || clientToldEnd_)) {
        finished_ = true;
        return;
    }
    clientToldEnd_ = true;
    if (error) {
        log(this, [&] { return "error " + error->domain + " / " + std::to_string(error->code); });
        client()->urlProtocolDidFailWithError(*this, *error);
    } else {
        log(this, [] { return std::string("success"); });
        client()->urlProtocolDidFinishLoading(*this);
    }
    finished_ = true;
}

// --- Measurements -----------------------------------------------------------------------------

void CustomHTTPProtocolLoad::urlSessionDidSendBodyData(platform::network::URLSession&, URLSessionTask& task, std::int64_t,
                                                   std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {
    // An unknown or empty body length gives no fraction, so no notification is posted.
    if (totalBytesExpectedToSend <= 0) return;
    const float fraction = static_cast<float>(totalBytesSent) / static_cast<float>(totalBytesExpectedToSend);
    char text[64];
    // Rounds by printing and parsing back: 1 of 3 bytes gives "0.33" and posts 0.33.
    std::snprintf(text, sizeof text, "%.02f", static_cast<double>(fraction));
    char* end = nullptr;
    const float rounded = std::strtof(text, &end);
    Dictionary userInfo;
    if (end != text && std::isfinite(rounded)) userInfo["post-request-progress"] = Value(rounded);
    // This is the request given to the demultiplexer, so the URL is the one after mapping.
    if (const auto& url = task.originalRequest().url()) userInfo["uploaded-image-url"] = Value(*url);
    platform::foundation::NotificationCenter::defaultCenter()->post(kPostRequestProgressNotification, nullptr,
                                                                    std::move(userInfo));
}

// Builds the load's report. It does not look at task(), which is null after a stop, so that
// stopped loads are measured too.
void CustomHTTPProtocolLoad::urlSessionDidFinishCollecting(platform::network::URLSession&, URLSessionTask& task,
                                                       const platform::network::URLSessionTaskMetrics& metrics) {
    const auto& transactions = metrics.transactionMetrics;
    // Of several transactions the last one supplies the response, request, protocol and request
    // size; the byte totals below cover them all.
    const platform::network::URLSessionTaskTransactionMetrics* last = transactions.empty() ? nullptr : &transactions.back();
    const auto error = task.error();
    if (!last || !last->response) {
        // Without a response a load is reported only if it had no error or failed with a listed
        // code: -1009 makes a report that lacks the response, -999 makes none. Once there is a
        // response, any error is reported along with it.
        bool reported = !error;
        for (long code : kReportedFailureCodes) reported = reported || error->code == code;
        if (!reported) {
            log(this, [] { return std::string("request or response is nil, skipping analytics response"); });
            return;
        }
    }
    // Saves building a report nobody takes. reportWithData reads the block again at delivery, as
    // it may change in between.
    if (!ReporterRequestCompletionListener::shared()->completionBlock()) return;

    Dictionary report;
    // Whole milliseconds, cut and not rounded: 1.2349 seconds becomes 1234.
    report["time"] = Value::integer(static_cast<std::int64_t>(std::trunc(metrics.taskInterval.duration * 1000.0)));
    if (authenticationTime_) report["ssl_time"] = Value(*authenticationTime_);
    report["http_version"] = Value(last && last->networkProtocolName ? *last->networkProtocolName : std::string());
    // The size counts all received bytes and the body holds at most kKeptBytes of them: 200000
    // bytes of text report size 200000 with a body of no more than 65536 bytes.
    if (mutableData_) report["size"] = Value::integer(mutableData_->size());
    report["body"] = Value(mutableData_ ? mutableData_->text() : std::string());
    if (last && last->response) report[RequestReport::kResponse] = RequestReport::wrapResponse(last->response);
    if (last) report[RequestReport::kRequest] = RequestReport::wrapRequest(last->request);
    if (error) report[RequestReport::kError] = RequestReport::wrapError(*error);
    // Summed over the transactions: two with 0 and 900 decoded bytes, of which 0 and 300 were
    // received, give a response_size of 900 and a compressed_response_size of 300.
    std::int64_t decoded = 0;
    std::int64_t received = 0;
    for (const auto& transaction : transactions) {
        decoded += transaction.countOfResponseBodyBytesAfterDecoding;
        received += transaction.countOfResponseBodyBytesReceived;
    }
    report["response_size"] = Value::integer(decoded);
    report["compressed_response_size"] = Value::integer(received);
    // Left out when no body was sent, so a missing key means zero bytes or no transaction.
    if (last && last->countOfRequestBodyBytesSent != 0) report["request_size"] = Value::integer(last->countOfRequestBodyBytesSent);
    reportWithData(std::move(report));
}

}  // namespace tresk
