#pragma once
// One data task of a session. `resume()` starts it once; `cancel()` ends it with
// NSURLErrorDomain -999 unless it has already finished. Its outcome is delivered once, on the
// session's delegate queue.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/TaskLoader.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLResponse.hpp"
#include "platform/network/URLSessionTaskMetrics.hpp"

namespace platform::network {

class URLSession;

class URLSessionTask : public std::enable_shared_from_this<URLSessionTask> {
public:
    enum class State { running = 0, suspended = 1, canceling = 2, completed = 3 };
    /// (data, response, error): data is absent when the task failed.
    using CompletionHandler =
        std::function<void(std::optional<foundation::Data>, URLResponseRef, std::optional<foundation::Error>)>;

    URLSessionTask(std::shared_ptr<URLSession> session, URLRequest request, CompletionHandler completion,
                   std::uint64_t identifier);

    std::uint64_t taskIdentifier() const { return identifier_; }
    const URLRequest& originalRequest() const { return originalRequest_; }
    URLResponseRef response() const;
    std::optional<foundation::Error> error() const;
    State state() const;
    const std::shared_ptr<URLSession>& session() const { return session_; }

    void resume();
    void cancel();

    // Transport side: called by the task's loader, from any thread.
    void loaderDidReceiveResponse(URLResponseRef response);
    void loaderDidReceiveData(const foundation::Data& data);
    void loaderDidSendBodyData(std::int64_t bytesSent, std::int64_t totalBytesSent, std::int64_t totalExpected);
    /// Ends the task (the first end wins); `error` absent means success.
    void loaderDidComplete(std::optional<foundation::Error> error, URLSessionTaskMetrics metrics);

private:
    void deliver(std::function<void(URLSession&, URLSessionTask&)> block);
    std::shared_ptr<TaskLoader> chooseLoader(URLRequest& request);

    const std::shared_ptr<URLSession> session_;
    const URLRequest originalRequest_;
    const std::uint64_t identifier_;

    mutable std::mutex mutex_;
    CompletionHandler completion_;
    State state_ = State::suspended;
    bool cancelRequested_ = false;  // guarded by mutex_
    URLResponseRef response_;
    std::optional<foundation::Error> error_;
    foundation::Data data_;
    std::shared_ptr<TaskLoader> loader_;
};

using URLSessionDataTask = URLSessionTask;

}  // namespace platform::network
