/*
 * Fans one session's delegate callbacks out to the clients that created the tasks. A task is
 * recorded under its identifier when it is created; a later session callback finds that record,
 * takes a strong reference to the client delegate and posts the call to the queue kept in the
 * record. Callbacks that expect an answer carry a fallback that calls the completion handler if
 * the delegate or the demultiplexer has gone. Completion takes its own path: it removes the
 * record, posts the last call and then invalidates the record. The table lock covers only lookups
 * and edits, never a delegate call.
 */
#include "tresk/Main/HttpReporter/QNSURLSessionDemux.hpp"

namespace tresk {

using namespace platform::network;

std::shared_ptr<QNSURLSessionDemux> QNSURLSessionDemux::make(std::optional<URLSessionConfiguration> configuration) {
    return std::make_shared<QNSURLSessionDemux>(configuration ? std::move(*configuration)
                                                              : URLSessionConfiguration::defaultConfiguration());
}

QNSURLSessionDemux::QNSURLSessionDemux(URLSessionConfiguration configuration) : configuration_(std::move(configuration)) {}

std::shared_ptr<URLSession> QNSURLSessionDemux::session() {
    // Two first tasks on two threads at once still make one session and one queue.
    std::call_once(sessionOnce_, [this] {
        sessionDelegateQueue_ = platform::dispatch::DispatchQueue::make("QNSURLSessionDemux");
        // `shared_from_this()` needs a shared_ptr that already owns this object, as `make`
        // provides, so this step cannot move into the constructor. The queue has to exist first
        // because the session is given it here.
        session_ = URLSession::make(configuration_, shared_from_this(), sessionDelegateQueue_);
        session_->setSessionDescription("QNSURLSessionDemux");
    });
    return session_;
}

platform::dispatch::QueueRef QNSURLSessionDemux::sessionDelegateQueue() {
    // Forces the one-time creation; the queue member is null until it has run.
    session();
    return sessionDelegateQueue_;
}

// Call this on the thread whose queue should get the callbacks, because the record captures the
// current queue while it is constructed here. The task comes back suspended, so its record is in
// the table before the caller can resume it.
std::shared_ptr<URLSessionDataTask> QNSURLSessionDemux::dataTask(const URLRequest& request,
                                                                 std::weak_ptr<URLSessionDelegate> delegate,
                                                                 std::vector<platform::dispatch::RunLoopMode> modes) {
    if (modes.empty()) modes = {platform::dispatch::NSDefaultRunLoopMode};
    auto task = session()->dataTaskWith(request);
    auto info = std::make_shared<QNSURLSessionDemuxTaskInfo>(task, std::move(delegate), std::move(modes));
    std::shared_ptr<QNSURLSessionDemuxTaskInfo> replaced;  // released after the unlock
    {
        std::lock_guard guard(lock_);
        replaced = std::exchange(taskInfoByTaskID_[task->taskIdentifier()], info);
    }
    return task;
}

// Hands out shared ownership, so a caller can keep using the record after completion erases it
// from the table.
std::shared_ptr<QNSURLSessionDemuxTaskInfo> QNSURLSessionDemux::taskInfoForTask(const URLSessionTask& task) const {
    std::lock_guard guard(lock_);
    auto it = taskInfoByTaskID_.find(task.taskIdentifier());
    return it == taskInfoByTaskID_.end() ? nullptr : it->second;
}

void QNSURLSessionDemux::forward(URLSessionTask& task, Forwarded call, std::function<void()> fallback) {
    auto info = taskInfoForTask(task);
    if (!info) return;
    // The strong reference is captured by the block below, so the delegate stays alive until its
    // call has run. If it is already gone, the fallback answers at once on the session's queue.
    auto delegate = info->delegate();
    if (!delegate) {
        fallback();
        return;
    }
    // Held weakly so that a block waiting on a slow client queue does not keep the demultiplexer
    // alive.
    std::weak_ptr<QNSURLSessionDemux> weak = weak_from_this();
    auto taskRef = info->task();
    info->performBlock([weak, delegate, taskRef, call = std::move(call), fallback = std::move(fallback)] {
        auto self = weak.lock();
        if (!self) {
            fallback();
            return;
        }
        call(*self->session(), *taskRef, *delegate);
    });
}

// With no client to ask, the redirect is followed using the proposed request.
void QNSURLSessionDemux::urlSessionWillPerformHTTPRedirection(URLSession&, URLSessionTask& task,
                                                              const std::shared_ptr<const HTTPURLResponse>& response,
                                                              URLRequest newRequest, RedirectCompletion completionHandler) {
    forward(
        task,
        [response, newRequest, completionHandler](URLSession& session, URLSessionTask& t, URLSessionDelegate& delegate) {
            delegate.urlSessionWillPerformHTTPRedirection(session, t, response, newRequest, completionHandler);
        },
        [newRequest, completionHandler] { completionHandler(newRequest); });
}

void QNSURLSessionDemux::urlSessionDidReceiveChallenge(URLSession&, URLSessionTask& task,
                                                       const URLAuthenticationChallengeRef& challenge,
                                                       ChallengeCompletion completionHandler) {
    forward(
        task,
        [challenge, completionHandler](URLSession& session, URLSessionTask& t, URLSessionDelegate& delegate) {
            delegate.urlSessionDidReceiveChallenge(session, t, challenge, completionHandler);
        },
        [completionHandler] { completionHandler(URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt); });
}

void QNSURLSessionDemux::urlSessionDidReceiveResponse(URLSession&, URLSessionTask& task, const URLResponseRef& response,
                                                      ResponseCompletion completionHandler) {
    forward(
        task,
        [response, completionHandler](URLSession& session, URLSessionTask& t, URLSessionDelegate& delegate) {
            delegate.urlSessionDidReceiveResponse(session, t, response, completionHandler);
        },
        [completionHandler] { completionHandler(URLSessionResponseDisposition::allow); });
}

// Without a client the proposed response is passed back unchanged, so caching goes ahead as the
// session suggested.
void QNSURLSessionDemux::urlSessionWillCacheResponse(URLSession&, URLSessionTask& task, CachedURLResponse proposedResponse,
                                                     CacheCompletion completionHandler) {
    forward(
        task,
        [proposedResponse, completionHandler](URLSession& session, URLSessionTask& t, URLSessionDelegate& delegate) {
            delegate.urlSessionWillCacheResponse(session, t, proposedResponse, completionHandler);
        },
        [proposedResponse, completionHandler] { completionHandler(proposedResponse); });
}

// The bytes are captured by value because the block runs after this callback has returned. Nothing
// waits for an answer, hence the empty fallback.
void QNSURLSessionDemux::urlSessionDidReceiveData(URLSession&, URLSessionTask& task, const platform::foundation::Data& data) {
    forward(
        task, [data](URLSession& session, URLSessionTask& t, URLSessionDelegate& delegate) {
            delegate.urlSessionDidReceiveData(session, t, data);
        },
        [] {});
}

void QNSURLSessionDemux::urlSessionDidSendBodyData(URLSession&, URLSessionTask& task, std::int64_t bytesSent,
                                                   std::int64_t totalBytesSent, std::int64_t totalBytesExpectedToSend) {
    forward(
        task,
        [=](URLSession& session, URLSessionTask& t, URLSessionDelegate& delegate) {
            delegate.urlSessionDidSendBodyData(session, t, bytesSent, totalBytesSent, totalBytesExpectedToSend);
        },
        [] {});
}

void QNSURLSessionDemux::urlSessionDidFinishCollecting(URLSession&, URLSessionTask& task, const URLSessionTaskMetrics& metrics) {
    forward(
        task, [metrics](URLSession& session, URLSessionTask& t, URLSessionDelegate& delegate) {
            delegate.urlSessionDidFinishCollecting(session, t, metrics);
        },
        [] {});
}

// Does not use `forward`, since the record must also be retired, whether or not a client is left.
// Blocks posted earlier hold their own delegate and task references, so they still run: after two
// data callbacks and a completion, the serial client queue runs data, data, completion, and only
// then is the record invalidated.
void QNSURLSessionDemux::urlSessionDidCompleteWithError(URLSession&, URLSessionTask& task,
                                                        const std::optional<platform::foundation::Error>& error) {
    auto info = taskInfoForTask(task);
    if (!info) return;
    {
        // Out of the table before the completion is delivered: later lookups find nothing.
        std::lock_guard guard(lock_);
        taskInfoByTaskID_.erase(info->task()->taskIdentifier());
    }
    auto delegate = info->delegate();
    if (!delegate) {
        // No completion will be posted, so the record is retired right here.
        info->invalidate();
        return;
    }
    std::weak_ptr<QNSURLSessionDemux> weak = weak_from_this();
    // Invalidating before this post would clear the queue, and `performBlock` would drop the
    // completion. The block owns `info`, which by now is out of the table.
    info->performBlock([weak, delegate, info, error] {
        if (auto self = weak.lock()) delegate->urlSessionDidCompleteWithError(*self->session(), *info->task(), error);
        info->invalidate();  // on the client queue, after the delegate's completion
    });
}

}  // namespace tresk
