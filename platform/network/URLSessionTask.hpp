#pragma once
// One data task of a session. `resume()` starts it once; `cancel()` ends it with
// NSURLErrorDomain -999 unless it has already finished. Its outcome is delivered once, on the
// session's delegate queue.
//
// A load goes one hop at a time: each HTTP exchange is a transfer of its own, with its own
// transaction in the metrics. After each exchange the task settles what the reply asks for:
// a redirect (asked of the delegate, then followed with a new transfer or delivered), a Basic
// or Digest challenge (asked; a credential retries the request with it), a new TLS connection
// (the server-trust question), the final response (asked; its body is delivered only after
// "allow"). The transfer engine's thread never waits for an answer: events that come in while
// a question is open are held, in order, and the transfer stops reading the body meanwhile.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/TaskLoader.hpp"
#include "platform/network/URLAuthenticationChallenge.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLResponse.hpp"
#include "platform/network/URLSessionTaskMetrics.hpp"

namespace platform::network {

class URLSession;
class URLSessionDelegate;

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { running = 0, suspended = 1, canceling = 2, completed = 3 };
    /// (data, response, error): data is absent when the task failed.
    using CompletionHandler =
        std::function<void(std::optional<foundation::Data>, URLResponseRef, std::optional<foundation::Error>)>;

    /// Redirects followed before a task fails with NSURLErrorHTTPTooManyRedirects.
    static constexpr int kMaximumRedirects = 16;
    /// The largest body proposed to the delegate for caching.
    static constexpr std::size_t kLargestCachedBody = 1024 * 1024;

    URLSessionTask(std::shared_ptr<URLSession> session, URLRequest request, CompletionHandler completion,
                   std::uint64_t identifier);

    std::uint64_t taskIdentifier() const { return identifier_; }
    const URLRequest& originalRequest() const { return *originalRequest_; }
    /// The request of the hop in progress (or the last one).
    URLRequest currentRequest() const;
    URLResponseRef response() const;
    std::optional<foundation::Error> error() const;
    State state() const;
    const std::shared_ptr<URLSession>& session() const { return session_; }

    void resume();
    void cancel();

    // Transport side: called by the hop's loader, from any thread. Calls from a loader that is
    // no longer the task's (a finished hop, a cancelled task) are ignored.
    /// A new TLS connection was opened to this host and port (asked as a server-trust challenge).
    void loaderDidOpenSecureConnection(TaskLoader& loader, std::string host, int port);
    void loaderDidReceiveResponse(TaskLoader& loader, URLResponseRef response);
    /// False while the task cannot take body bytes yet: the loader holds them back and waits for
    /// `resumeDelivery()`.
    bool loaderMayDeliverData(TaskLoader& loader) const;
    void loaderDidReceiveData(TaskLoader& loader, const foundation::Data& data);
    void loaderDidSendBodyData(TaskLoader& loader, std::int64_t bytesSent, std::int64_t totalBytesSent,
                               std::int64_t totalExpected);
    /// The hop's load was redirected to `request` (a protocol's redirect): the task follows it as
    /// it follows an HTTP redirect, on a new hop; whatever the old load reports afterwards is ignored.
    void loaderWasRedirected(TaskLoader& loader, URLRequest request, URLResponseRef redirectResponse);
    /// The hop ended; `error` absent means its exchange finished. `metrics` hold its transaction.
    void loaderDidComplete(TaskLoader& loader, std::optional<foundation::Error> error, URLSessionTaskMetrics metrics);

private:
    enum class HopKind { final, redirect, challenge };

    void deliver(std::function<void(URLSession&, URLSessionTask&)> block);
    bool deliverWhileRunning(std::function<void(URLSession&, URLSessionTask&)> block);
    std::shared_ptr<TaskLoader> chooseLoader(URLRequestRef& request);
    std::shared_ptr<URLSessionDelegate> delegate() const;

    void startHop(URLRequestRef request);
    // The task's own serial run of loader events and answers (no thread of its own).
    void enqueue(TaskLoader* from, std::function<void()> event);
    void answered(std::function<void()> action);
    void ask(std::function<void(URLSession&, URLSessionTask&)> question);
    void runEvents();
    bool isCurrentLoader(const TaskLoader* loader) const;

    void handleSecureConnection(const std::string& host, int port);
    void handleResponse(const URLResponseRef& response);
    void presentFinalResponse(const URLResponseRef& response);
    void handleData(const foundation::Data& data);
    void handleHopEnd(std::optional<foundation::Error> error, URLSessionTaskMetrics metrics);
    void handleRedirect();
    void followRedirect(std::shared_ptr<const HTTPURLResponse> response, URLRequest next);
    void handleChallenge();
    void deliverHopAsFinal();
    void proposeForCaching();
    void openData();
    /// Adds the hop in progress to the metrics (under the lock).
    void recordUnfinishedHop();
    /// Ends the task (the first end wins); `error` absent means success.
    void finish(std::optional<foundation::Error> error);

    const std::shared_ptr<URLSession> session_;
    const URLRequestRef originalRequest_;
    const std::uint64_t identifier_;

    mutable std::mutex mutex_;
    CompletionHandler completion_;
    State state_ = State::suspended;
    bool cancelRequested_ = false;
    URLResponseRef response_;
    std::optional<foundation::Error> error_;
    foundation::Data data_;
    std::shared_ptr<TaskLoader> loader_;

    // Hops (guarded by mutex_).
    URLRequestRef currentRequest_;
    HopKind hopKind_ = HopKind::final;
    bool hopEnded_ = false;  // its metrics are in metrics_
    foundation::Date hopStart_;
    URLResponseRef hopResponse_;
    foundation::Data hopBody_;
    bool dataOpen_ = false;
    int redirects_ = 0;
    int challengeFailures_ = 0;
    std::optional<URLProtectionSpace> lastChallengeSpace_;
    std::optional<foundation::Data> cacheCandidate_;
    URLSessionTaskMetrics metrics_;

    // The event run (guarded by mutex_).
    std::deque<std::function<void()>> events_;
    bool running_ = false;
    bool awaiting_ = false;
};

using URLSessionDataTask = URLSessionTask;

}  // namespace platform::network
