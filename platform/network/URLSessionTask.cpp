/*
 * Runs one request as a chain of hops, each served by a loader, until a final reply, an error or a
 * cancel ends it. Loader callbacks become events in a queue that one thread at a time drains
 * outside the lock; a question to the delegate pauses the queue until answered() puts the
 * follow-up action at its front. A redirect or a credential starts a new hop through startHop,
 * while finish completes the task once and later events are dropped. mutex_ guards the state that
 * loaders, delegate answers and callers share.
 */
#include "platform/network/URLSessionTask.hpp"

#include "platform/network/CurlTransfer.hpp"
#include "platform/network/HTTPAuthentication.hpp"
#include "platform/network/HTTPRedirection.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLError.hpp"
#include "platform/network/URLProtocolLoader.hpp"
#include "platform/network/URLSession.hpp"

namespace platform::network {

namespace {

bool isSafeHeaderValue(const std::string& value) {
    // The view is given its length because the set contains a NUL, at which a plain literal would
    // end. An empty value passes.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

// Control characters, the space, DEL, bytes from 0x80 up and the colon that ends a name are
// refused: "X-Id" passes, "X Id" does not.
bool isSafeHeaderName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7f || c == ':') return false;
    }
    return true;
}

// Gives the name of the first field that fails either test, which startHop puts in its error text,
// or nothing when the fields pass.
std::optional<std::string> unsafeHeader(const URLRequest& request) {
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        if (!isSafeHeaderName(name) || !isSafeHeaderValue(value)) return name;
    }
    return std::nullopt;
}

int portOf(const foundation::URL& url) {
    if (url.port()) return *url.port();
    return url.scheme() == "https" ? 443 : 80;
}

// The request target as the authorization value needs it: an empty path with the query "a=1" gives
// "/?a=1".
std::string pathAndQuery(const foundation::URL& url) {
    std::string uri = url.path().empty() ? "/" : url.path();
    if (url.query()) uri += "?" + *url.query();
    return uri;
}

// Whether a response may be stored by a cache, as far as the stand-in tells: a plain GET 200
// whose reply does not forbid storing.
bool isCacheable(const URLRequest& request, const URLResponseRef& response) {
    // A reply that is not HTTP casts to null and counts as not cacheable.
    auto http = HTTPURLResponse::cast(response);
    if (!http || http->statusCode() != 200 || request.httpMethod() != "GET") return false;
    if (request.cachePolicy() != URLRequest::CachePolicy::useProtocolCachePolicy) return false;
    auto control = http->valueForHTTPHeaderField("Cache-Control");
    return !control || control->find("no-store") == std::string::npos;
}

}  // namespace

// currentRequest_ starts as the very object originalRequest_ holds; it is taken from the member
// because the parameter has been moved from by then.
URLSessionTask::URLSessionTask(std::shared_ptr<URLSession> session, URLRequest request, CompletionHandler completion,
                               std::uint64_t identifier)
    : session_(std::move(session)), originalRequest_(std::make_shared<const URLRequest>(std::move(request))),
      identifier_(identifier), completion_(std::move(completion)), currentRequest_(originalRequest_) {}

// Returns a copy made under the lock, since startHop may replace the pointer on another thread at
// the next hop.
URLRequest URLSessionTask::currentRequest() const {
    std::lock_guard lock(mutex_);
    return *currentRequest_;
}

// Null until presentFinalResponse sets it, so the reply of a redirect or challenge hop shows here
// only if it ends up as the final one.
URLResponseRef URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<foundation::Error> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::shared_ptr<URLSessionDelegate> URLSessionTask::delegate() const { return session_->delegate(); }

// The first protocol class that accepts the request wins, with the configuration's classes asked
// before the registered ones. Otherwise http and https go to the network, and null means that
// nothing can load the request. The caller's reference may be replaced on the way.
std::shared_ptr<TaskLoader> URLSessionTask::chooseLoader(URLRequestRef& requestRef) {
    const URLRequest& request = *requestRef;
    const auto& config = session_->configuration();
    std::vector<URLProtocolClassRef> classes = config.protocolClasses;
    if (session_->servesRegisteredProtocolClasses()) {
        auto registered = URLProtocolRegistry::registeredClasses();
        classes.insert(classes.end(), registered.begin(), registered.end());
    }
    for (const auto& protocolClass : classes) {
        if (protocolClass && protocolClass->canInitWithRequest(request)) {
            return std::make_shared<URLProtocolLoader>(protocolClass, protocolClass->canonicalRequestForRequest(request));
        }
    }
    if (!request.url()) return nullptr;
    const std::string& scheme = request.url()->scheme();
    if (scheme != "http" && scheme != "https") return nullptr;
    // The request is shared and const, so the time-out is filled in on a copy: with 0 in the
    // request and 60 in the configuration, the copy carries 60. Requests taken by a protocol class
    // have left above and keep their own value.
    if (request.timeoutInterval() <= 0) {
        auto withTimeout = std::make_shared<URLRequest>(request);
        withTimeout->setTimeoutInterval(config.timeoutIntervalForRequest);
        requestRef = std::move(withTimeout);
    }
    return std::make_shared<CurlTransfer>(requestRef, config.caFile, config.maximumResponseBodyBytes);
}

void URLSessionTask::resume() {
    {
        // Check and change happen under one lock, so of two concurrent calls only one starts the
        // first hop. The lock is released before startHop, which takes it again.
        std::lock_guard lock(mutex_);
        if (state_ != State::suspended) return;  // a task never returns to suspended
        state_ = State::running;
    }
    startHop(originalRequest_);
}

// Starts one load: the first, a redirect's or a retry with credentials. Each one passes the header
// check, as a delegate may have changed the request.
void URLSessionTask::startHop(URLRequestRef request) {
    if (auto bad = unsafeHeader(*request)) {
        // Refused before anything is sent: a CR or LF would let a value start new header lines.
        finish(urlError(NSURLErrorBadURL, "header field \"" + *bad + "\" has an invalid name or value"));
        return;
    }
    auto loader = chooseLoader(request);
    if (!loader) {
        finish(urlError(NSURLErrorUnsupportedURL, "unsupported URL"));
        return;
    }
    std::shared_ptr<TaskLoader> previous;  // released after the unlock
    {
        // The new loader and the cleared hop fields are published together, so no callback of the
        // new loader can meet the body, kind or cache candidate of the hop before it.
        std::lock_guard lock(mutex_);
        if (state_ == State::completed) return;  // cancelled meanwhile
        previous = std::exchange(loader_, loader);
        // Stored after chooseLoader, so this is the request with its time-out filled in, and
        // redirects and retries are built from it.
        currentRequest_ = std::move(request);
        hopKind_ = HopKind::final;
        hopResponse_.reset();
        hopBody_.clear();
        dataOpen_ = false;
        cacheCandidate_.reset();
        hopEnded_ = false;
        hopStart_ = foundation::Date::now();
    }
    // Called without the lock, because a loader may report back at once and its callbacks lock
    // mutex_.
    loader->start(shared_from_this());
    // A cancel between publishing the loader and starting it found nothing running to stop.
    bool cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled = cancelRequested_;
    }
    if (cancelled) loader->cancel();
}

void URLSessionTask::cancel() {
    std::shared_ptr<TaskLoader> loader;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed) return;
        cancelRequested_ = true;
        // Copied before finish runs, since finish empties loader_ and the load must still be
        // stopped afterwards.
        loader = loader_;
    }
    // Finishing first fixes the outcome as cancelled; whatever the loader reports while it is
    // being stopped is then dropped by enqueue.
    finish(urlError(NSURLErrorCancelled, "cancelled"));
    if (loader) loader->cancel();
}

// Takes no lock itself, so it can be called with mutex_ held. The block holds the task, which in
// turn holds the session, so both outlive the delivery.
void URLSessionTask::deliver(std::function<void(URLSession&, URLSessionTask&)> block) {
    auto self = shared_from_this();
    session_->delegateQueue()->async([self, block = std::move(block)] { block(*self->session_, *self); });
}

// Deliveries to the delegate are queued under the task's lock, so none can land behind the
// completion of a cancel that runs meanwhile.
bool URLSessionTask::deliverWhileRunning(std::function<void(URLSession&, URLSessionTask&)> block) {
    std::lock_guard lock(mutex_);
    if (state_ == State::completed) return false;
    deliver(std::move(block));
    return true;
}

// --- The event run ---------------------------------------------------------------------------

bool URLSessionTask::isCurrentLoader(const TaskLoader* loader) const { return loader && loader == loader_.get(); }

// Events of a replaced loader or a completed task are dropped. If a run is active or a question is
// open the event just waits; otherwise this thread becomes the one that runs the queue.
void URLSessionTask::enqueue(TaskLoader* from, std::function<void()> event) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed || !isCurrentLoader(from)) return;
        events_.push_back(std::move(event));
        if (running_ || awaiting_) return;
        running_ = true;
    }
    runEvents();
}

// Ends the wait begun by ask. The action goes to the front so that it runs before events that
// arrived meanwhile: with a data event waiting, "allow" opens the data first and the data event
// follows.
void URLSessionTask::answered(std::function<void()> action) {
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed) return;
        awaiting_ = false;
        events_.push_front(std::move(action));
        // The answer can arrive while the event that asked is still returning; the active run then
        // picks the action up itself, and a second run would break the order.
        if (running_) return;
        running_ = true;
    }
    runEvents();
}

void URLSessionTask::runEvents() {
    auto self = shared_from_this();  // events refer to the task by `this`
    for (;;) {
        std::function<void()> event;
        std::deque<std::function<void()>> dropped;  // released after the unlock
        {
            std::lock_guard lock(mutex_);
            if (state_ == State::completed) dropped.swap(events_);
            // running_ is cleared under the same lock that saw the queue empty, so an event added
            // just afterwards finds no run and starts one; none is left stranded.
            if (state_ == State::completed || awaiting_ || events_.empty()) {
                running_ = false;
                return;
            }
            event = std::move(events_.front());
            events_.pop_front();
        }
        // Run without the lock, since handlers lock mutex_ themselves and may call finish or start
        // the next hop.
        event();
    }
}

// A question to the delegate: the event run waits until it is answered.
void URLSessionTask::ask(std::function<void(URLSession&, URLSessionTask&)> question) {
    std::lock_guard lock(mutex_);
    if (state_ == State::completed) return;
    // Set before the question is queued and under the same lock, so an answer given at once on the
    // delegate queue cannot clear the flag before it is set.
    awaiting_ = true;
    deliver(std::move(question));
}

void URLSessionTask::openData() {
    std::shared_ptr<TaskLoader> loader;
    {
        std::lock_guard lock(mutex_);
        dataOpen_ = true;
        loader = loader_;
    }
    // The lock is gone by now, so a loader that hands over held data from within this call can get
    // through enqueue.
    if (loader) loader->resumeDelivery();
}

// --- Transport side --------------------------------------------------------------------------

void URLSessionTask::loaderDidOpenSecureConnection(TaskLoader& loader, std::string host, int port) {
    enqueue(&loader, [this, host = std::move(host), port] { handleSecureConnection(host, port); });
}

void URLSessionTask::loaderDidReceiveResponse(TaskLoader& loader, URLResponseRef response) {
    enqueue(&loader, [this, response = std::move(response)] { handleResponse(response); });
}

bool URLSessionTask::loaderMayDeliverData(TaskLoader& loader) const {
    // False for a replaced loader and until openData has run for this hop, which keeps body data
    // back while the delegate decides on the response.
    std::lock_guard lock(mutex_);
    return isCurrentLoader(&loader) && dataOpen_;
}

void URLSessionTask::loaderDidReceiveData(TaskLoader& loader, const foundation::Data& data) {
    // The data is captured by value because the event may run after this call has returned.
    enqueue(&loader, [this, data] { handleData(data); });
}

void URLSessionTask::loaderDidSendBodyData(TaskLoader& loader, std::int64_t bytesSent, std::int64_t totalBytesSent,
                                           std::int64_t totalExpected) {
    enqueue(&loader, [this, bytesSent, totalBytesSent, totalExpected] {
        deliverWhileRunning([=](URLSession& session, URLSessionTask& task) {
            if (auto delegate = session.delegate())
                delegate->urlSessionDidSendBodyData(session, task, bytesSent, totalBytesSent, totalExpected);
        });
    });
}

// Used by a loader that handles the redirect itself and supplies the next request. The event is
// queued here directly, as enqueue would refuse it once loader_ has been emptied.
void URLSessionTask::loaderWasRedirected(TaskLoader& loader, URLRequest request, URLResponseRef redirectResponse) {
    std::shared_ptr<TaskLoader> previous;  // released after the unlock
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed || !isCurrentLoader(&loader)) return;
        // The old load is no longer the task's: its end (it fails once it has told of the
        // redirect) must not end the task.
        previous = std::move(loader_);
        hopKind_ = HopKind::redirect;
        // Kept for a delegate that declines the redirect: deliverHopAsFinal then presents this
        // response as the task's own.
        hopResponse_ = redirectResponse;
        events_.push_back([this, request = std::move(request), response = HTTPURLResponse::cast(redirectResponse)]() mutable {
            followRedirect(std::move(response), std::move(request));
        });
        if (running_ || awaiting_) return;
        running_ = true;
    }
    runEvents();
}

void URLSessionTask::loaderDidComplete(TaskLoader& loader, std::optional<foundation::Error> error,
                                       URLSessionTaskMetrics metrics) {
    enqueue(&loader, [this, error = std::move(error), metrics = std::move(metrics)]() mutable {
        handleHopEnd(std::move(error), std::move(metrics));
    });
}

// --- Handling, on the event run --------------------------------------------------------------

void URLSessionTask::handleSecureConnection(const std::string& host, int port) {
    // With nobody to ask, awaiting_ stays unset and the event run simply goes on.
    if (!delegate()) return;
    auto challenge = std::make_shared<URLAuthenticationChallenge>(
        URLProtectionSpace(host, port, "https", "", NSURLAuthenticationMethodServerTrust), 0);
    std::weak_ptr<URLSessionTask> weak = weak_from_this();
    // The certificate has already been verified against the trusted roots; an answer can only
    // stop the load, never make an untrusted server trusted.
    ChallengeCompletion handler(
        [weak](URLSessionAuthChallengeDisposition disposition, std::optional<URLCredential>) {
            auto self = weak.lock();
            if (!self) return;
            if (disposition == URLSessionAuthChallengeDisposition::cancelAuthenticationChallenge ||
                disposition == URLSessionAuthChallengeDisposition::rejectProtectionSpace) {
                self->cancel();
            } else {
                // Nothing is left to do but end the wait, so the action is empty. A credential in
                // the answer is ignored.
                self->answered([] {});
            }
        },
        [weak] { if (auto self = weak.lock()) self->cancel(); });
    // The delegate is looked up again on its queue and may be gone by then; the default answer is
    // given in its place, or the task would wait for ever.
    ask([challenge, handler](URLSession& session, URLSessionTask& task) {
        if (auto delegate = session.delegate()) delegate->urlSessionDidReceiveChallenge(session, task, challenge, handler);
        else handler(URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt);
    });
}

void URLSessionTask::handleResponse(const URLResponseRef& response) {
    HopKind kind = HopKind::final;
    {
        std::lock_guard lock(mutex_);
        auto http = HTTPURLResponse::cast(response);
        // Only replies of a network load are examined for a redirect or challenge; those of other
        // loaders are taken as final. The redirect test comes first.
        if (http && loader_ && loader_->isNetworkLoad()) {
            if (HTTPRedirection::requestFollowing(*currentRequest_, *http)) kind = HopKind::redirect;
            else if (HTTPAuthentication::fromResponse(*http)) kind = HopKind::challenge;
        }
        hopKind_ = kind;
        hopResponse_ = response;
    }
    if (kind == HopKind::final) {
        presentFinalResponse(response);
    } else {
        openData();  // the body is kept in case the reply is delivered after all
    }
}

// Publishes the response and decides who hears of it. The delegate is asked only when the task has
// no completion handler; otherwise the body is opened straight away.
void URLSessionTask::presentFinalResponse(const URLResponseRef& response) {
    const bool hasDelegate = delegate() != nullptr;
    bool asks;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed) return;
        response_ = response;
        asks = hasDelegate && !completion_;
        // An empty buffer means "collect the body for the cache question", while no buffer means
        // "do not".
        if (asks && isCacheable(*currentRequest_, response)) cacheCandidate_.emplace();
    }
    if (!asks) {
        openData();
        return;
    }
    std::weak_ptr<URLSessionTask> weak = weak_from_this();
    ResponseCompletion handler(
        [weak](URLSessionResponseDisposition disposition) {
            auto self = weak.lock();
            if (!self) return;
            // The action sits in the task's own queue, so a strong reference in it would keep the
            // task alive in a cycle; the raw pointer is valid because runEvents holds the task
            // while actions run.
            if (disposition == URLSessionResponseDisposition::allow) self->answered([raw = self.get()] { raw->openData(); });
            else self->cancel();
        },
        [weak] { if (auto self = weak.lock()) self->cancel(); });
    ask([response, handler](URLSession& session, URLSessionTask& task) {
        if (auto delegate = session.delegate()) delegate->urlSessionDidReceiveResponse(session, task, response, handler);
        else handler(URLSessionResponseDisposition::allow);
    });
}

// Sends a chunk to one of three places: the hop's buffer while the reply is a redirect or
// challenge, the task's buffer for a completion handler, or the delegate.
void URLSessionTask::handleData(const foundation::Data& data) {
    std::lock_guard lock(mutex_);
    if (state_ == State::completed) return;
    if (hopKind_ != HopKind::final) {
        hopBody_.insert(hopBody_.end(), data.begin(), data.end());
        return;
    }
    if (completion_) {
        data_.insert(data_.end(), data.begin(), data.end());
        return;
    }
    if (cacheCandidate_) {
        if (cacheCandidate_->size() + data.size() <= kLargestCachedBody) {
            cacheCandidate_->insert(cacheCandidate_->end(), data.begin(), data.end());
        } else {
            // A body over the limit gives up its whole copy, and later chunks find no buffer, so a
            // truncated body is never proposed. Delivery to the delegate goes on.
            cacheCandidate_.reset();
        }
    }
    deliver([data](URLSession& session, URLSessionTask& task) {
        if (auto delegate = session.delegate()) delegate->urlSessionDidReceiveData(session, task, data);
    });
}

void URLSessionTask::handleHopEnd(std::optional<foundation::Error> error, URLSessionTaskMetrics metrics) {
    HopKind kind;
    {
        std::lock_guard lock(mutex_);
        // Nothing has been recorded yet, so the first hop's start becomes the start of the whole
        // task.
        if (metrics_.transactionMetrics.empty() && metrics_.taskInterval.duration == 0) {
            metrics_.taskInterval.start = metrics.taskInterval.start;
        }
        auto end = metrics.taskInterval.start.addingTimeInterval(metrics.taskInterval.duration);
        // Measured from the first start to this hop's end, gaps included: hops at 10 for 2 seconds
        // and at 13 for 4 give 17 - 10 = 7. The maximum keeps a clock set back from giving a
        // negative time.
        metrics_.taskInterval.duration = std::max(0.0, end.timeIntervalSince(metrics_.taskInterval.start));
        for (auto& transaction : metrics.transactionMetrics) metrics_.transactionMetrics.push_back(std::move(transaction));
        // Tells finish that this hop is already in the metrics and must not be recorded again as
        // unfinished.
        hopEnded_ = true;
        kind = hopKind_;
    }
    // An error ends the task whatever kind of reply the hop had; a redirect whose body failed to
    // arrive is not followed.
    if (error) {
        finish(std::move(error));
        return;
    }
    switch (kind) {
        case HopKind::final: proposeForCaching(); return;
        case HopKind::redirect: handleRedirect(); return;
        case HopKind::challenge: handleChallenge(); return;
    }
}

void URLSessionTask::handleRedirect() {
    std::shared_ptr<const HTTPURLResponse> response;
    std::optional<URLRequest> next;
    {
        std::lock_guard lock(mutex_);
        response = HTTPURLResponse::cast(hopResponse_);
        // Repeats the test handleResponse made on the same request and response, which is why the
        // result is used unchecked.
        next = HTTPRedirection::requestFollowing(*currentRequest_, *response);
    }
    followRedirect(std::move(response), std::move(*next));
}

// Asks the delegate about the redirect, or follows it at once when there is none. An empty answer
// makes the redirect reply the final one.
void URLSessionTask::followRedirect(std::shared_ptr<const HTTPURLResponse> response, URLRequest next) {
    std::weak_ptr<URLSessionTask> weak = weak_from_this();
    auto follow = [weak](std::optional<URLRequest> request) {
        auto self = weak.lock();
        if (!self) return;
        if (!request) {
            self->deliverHopAsFinal();
            return;
        }
        int redirects;
        {
            std::lock_guard lock(self->mutex_);
            redirects = ++self->redirects_;
            self->metrics_.redirectCount = redirects;
        }
        // The count is raised before the test, so a redirect that reaches the limit is still
        // followed and the next one fails. Retries after a challenge do not count.
        if (redirects > kMaximumRedirects) {
            self->finish(urlError(NSURLErrorHTTPTooManyRedirects, "too many HTTP redirects"));
            return;
        }
        self->startHop(std::make_shared<const URLRequest>(std::move(*request)));
    };
    if (!delegate()) {
        follow(std::move(next));
        return;
    }
    RedirectCompletion handler(
        [weak, follow](std::optional<URLRequest> request) {
            // The decision runs as an event rather than on the delegate's thread, so it keeps its
            // place in the order of the run.
            if (auto self = weak.lock()) self->answered([follow, request = std::move(request)] { follow(request); });
        },
        [weak] { if (auto self = weak.lock()) self->cancel(); });
    ask([response, next, handler](URLSession& session, URLSessionTask& task) {
        if (auto delegate = session.delegate())
            delegate->urlSessionWillPerformHTTPRedirection(session, task, response, next, handler);
        else handler(next);
    });
}

void URLSessionTask::handleChallenge() {
    std::shared_ptr<const HTTPURLResponse> response;
    URLRequestRef current;
    std::optional<HTTPAuthentication> authentication;
    URLAuthenticationChallengeRef challenge;
    {
        std::lock_guard lock(mutex_);
        response = HTTPURLResponse::cast(hopResponse_);
        current = currentRequest_;
        authentication = HTTPAuthentication::fromResponse(*response);
        const auto& url = *current->url();
        URLProtectionSpace space(url.host().value_or(""), portOf(url), url.scheme(), authentication->realm(),
                                 authentication->authenticationMethod(), authentication->isProxy());
        // Counts repeats for the same protection space: the first challenge reports 0 failures,
        // one after a rejected credential 1, and a different space starts at 0 again. The delegate
        // can use this to stop offering the same credential.
        if (lastChallengeSpace_ == space) {
            ++challengeFailures_;
        } else {
            challengeFailures_ = 0;
            lastChallengeSpace_ = space;
        }
        challenge = std::make_shared<URLAuthenticationChallenge>(space, challengeFailures_, response);
    }
    if (!delegate()) {
        deliverHopAsFinal();  // default handling: no stored credential, the reply is the answer
        return;
    }
    std::weak_ptr<URLSessionTask> weak = weak_from_this();
    auto answer = [weak, authentication = *authentication, current](URLSessionAuthChallengeDisposition disposition,
                                                                     std::optional<URLCredential> credential) {
        auto self = weak.lock();
        if (!self) return;
        if (disposition == URLSessionAuthChallengeDisposition::cancelAuthenticationChallenge) {
            self->cancel();
            return;
        }
        // Rejecting the space, default handling and "use credential" without a credential end
        // alike: the challenge reply becomes the task's response.
        self->answered([raw = self.get(), disposition, credential, authentication, current] {
            if (disposition == URLSessionAuthChallengeDisposition::useCredential && credential) {
                URLRequest retry = *current;
                // Built on a copy of the request that was challenged, with the value made for its
                // method and target.
                retry.setValue(authentication.authorizationValue(*credential, retry.httpMethod(), pathAndQuery(*retry.url())),
                               authentication.answerHeaderName());
                raw->startHop(std::make_shared<const URLRequest>(std::move(retry)));
            } else {
                raw->deliverHopAsFinal();
            }
        });
    };
    ChallengeCompletion handler(answer, [weak] { if (auto self = weak.lock()) self->cancel(); });
    ask([challenge, handler](URLSession& session, URLSessionTask& task) {
        if (auto delegate = session.delegate()) delegate->urlSessionDidReceiveChallenge(session, task, challenge, handler);
        else handler(URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt);
    });
}

// The reply of a redirect or challenge hop becomes the task's response after all: its
// question, then its body, then the end, in that order on the event run.
void URLSessionTask::deliverHopAsFinal() {
    URLResponseRef response;
    foundation::Data body;
    {
        std::lock_guard lock(mutex_);
        response = hopResponse_;
        body = std::move(hopBody_);
        // A moved-from container has no promised content, so it is emptied explicitly.
        hopBody_.clear();
        hopKind_ = HopKind::final;
        // Pushed in reverse, as each goes to the front: first the end, then the body, giving body,
        // end. An "allow" later puts openData before both, and an empty body adds no data event.
        events_.push_front([this] { proposeForCaching(); });
        if (!body.empty()) events_.push_front([this, body = std::move(body)] { handleData(body); });
    }
    presentFinalResponse(response);
}

void URLSessionTask::proposeForCaching() {
    std::optional<foundation::Data> candidate;
    URLResponseRef response;
    {
        std::lock_guard lock(mutex_);
        candidate = std::move(cacheCandidate_);
        // Moving from an optional leaves it engaged, so it has to be reset to count as absent.
        cacheCandidate_.reset();
        response = response_;
    }
    // Without a collected body or a delegate there is no question to ask, and the task ends here
    // successfully.
    if (!candidate || !delegate()) {
        finish(std::nullopt);
        return;
    }
    // The stand-in keeps no URL cache: the delegate sees the question, its answer stores nothing.
    std::weak_ptr<URLSessionTask> weak = weak_from_this();
    auto done = [weak] {
        if (auto self = weak.lock()) self->answered([raw = self.get()] { raw->finish(std::nullopt); });
    };
    // Both callbacks do the same, so the task finishes without an error whatever becomes of the
    // question.
    CacheCompletion handler([done](std::optional<CachedURLResponse>) { done(); }, done);
    CachedURLResponse proposed{response, std::move(*candidate), CachedURLResponse::StoragePolicy::allowed};
    ask([proposed = std::move(proposed), handler](URLSession& session, URLSessionTask& task) {
        if (auto delegate = session.delegate()) delegate->urlSessionWillCacheResponse(session, task, proposed, handler);
        else handler(proposed);
    });
}

// A hop cut short (a cancel) still counts in the metrics: what it sent and what came back so far.
void URLSessionTask::recordUnfinishedHop() {
    // Needs mutex_ held, as finish does when it calls this; it reads and changes the hop and
    // metrics fields without locking.
    URLSessionTaskTransactionMetrics transaction;
    transaction.request = *currentRequest_;
    transaction.response = hopResponse_;
    transaction.fetchStartDate = hopStart_;
    transaction.resourceFetchType = URLSessionTaskTransactionMetrics::ResourceFetchType::networkLoad;
    // Only a first hop sets the start. If one hop began at 10 and this one, begun at 13, is cut
    // short at 15, the duration is 5 and both hops are listed.
    if (metrics_.transactionMetrics.empty()) metrics_.taskInterval.start = hopStart_;
    metrics_.taskInterval.duration = std::max(0.0, foundation::Date::now().timeIntervalSince(metrics_.taskInterval.start));
    metrics_.transactionMetrics.push_back(std::move(transaction));
    hopEnded_ = true;
}

void URLSessionTask::finish(std::optional<foundation::Error> error) {
    CompletionHandler completion;
    foundation::Data data;
    URLResponseRef response;
    URLSessionTaskMetrics metrics;
    std::shared_ptr<TaskLoader> loader;  // released after the unlock
    {
        std::lock_guard lock(mutex_);
        // The first caller decides the outcome; a later error, end or cancel finds the task
        // completed and changes nothing.
        if (state_ == State::completed) return;
        state_ = State::completed;
        error_ = error;
        completion = std::move(completion_);
        completion_ = nullptr;
        data = std::move(data_);
        response = response_;
        if (loader_ && !hopEnded_) recordUnfinishedHop();
        metrics = std::move(metrics_);
        loader = std::move(loader_);
        // Queued under the lock that marked the task completed, so it lands behind deliveries made
        // earlier, and deliverWhileRunning refuses those that come after.
        deliver([completion = std::move(completion), data = std::move(data), response, error,
                 metrics = std::move(metrics)](URLSession& session, URLSessionTask& task) {
            auto delegate = session.delegate();
            if (delegate) delegate->urlSessionDidFinishCollecting(session, task, metrics);
            if (completion) {
                // On an error the handler gets no data, even if part of the body had arrived, but
                // still gets the response if there was one. A successful empty body is passed as
                // empty data.
                completion(error ? std::nullopt : std::optional<foundation::Data>(data), response, error);
            }
            if (delegate) delegate->urlSessionDidCompleteWithError(session, task, error);
        });
    }
}

}  // namespace platform::network
