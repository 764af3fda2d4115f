#pragma once
// One private URL session shared by many clients, each of which gets its own tasks' callbacks on
// the queue it created the task from, in order. The demultiplexer is the session's delegate: it
// keeps a record per data task (QNSURLSessionDemuxTaskInfo) and re-posts every callback to that
// task's client queue. A client delegate that has gone away, or a demultiplexer that has, gets
// the default answer to every question, so no task waits on it. Session callbacks arrive on
// the serial `sessionDelegateQueue`; no client delegate is ever called there, nor under the lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/RunLoopMode.hpp"
#include "platform/network/URLSession.hpp"
#include "tresk/Main/HttpReporter/QNSURLSessionDemuxTaskInfo.hpp"

namespace tresk {

class QNSURLSessionDemux final : public platform::network::URLSessionDelegate,
                                 public std::enable_shared_from_this<QNSURLSessionDemux> {
public:
    /// No configuration means the default one; the demultiplexer keeps its own copy.
    static std::shared_ptr<QNSURLSessionDemux> make(
        std::optional<platform::network::URLSessionConfiguration> configuration = std::nullopt);

    const platform::network::URLSessionConfiguration& configuration() const { return configuration_; }
    /// Made on first use, once, whichever threads ask first; described "QNSURLSessionDemux".
    std::shared_ptr<platform::network::URLSession> session();
    /// The serial queue of the session's callbacks, named "QNSURLSessionDemux"; made with the session.
    platform::dispatch::QueueRef sessionDelegateQueue();

    /// A suspended task for `request` whose callbacks go to `delegate` on the calling thread's
    /// queue, one at a time (a private serial queue when that one is concurrent or there is
    /// none; see QNSURLSessionDemuxTaskInfo). No modes, or none, records the default mode.
    std::shared_ptr<platform::network::URLSessionDataTask> dataTask(
        const platform::network::URLRequest& request, std::weak_ptr<platform::network::URLSessionDelegate> delegate,
        std::vector<platform::dispatch::RunLoopMode> modes = {});

    /// The live record of `task`, or nullptr (once its completion has arrived).
    std::shared_ptr<QNSURLSessionDemuxTaskInfo> taskInfoForTask(const platform::network::URLSessionTask& task) const;

    // The session's delegate.
    void urlSessionWillPerformHTTPRedirection(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                              const std::shared_ptr<const platform::network::HTTPURLResponse>& response,
                                              platform::network::URLRequest newRequest,
                                              platform::network::RedirectCompletion completionHandler) override;
    void urlSessionDidReceiveChallenge(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                       const platform::network::URLAuthenticationChallengeRef& challenge,
                                       platform::network::ChallengeCompletion completionHandler) override;
    void urlSessionDidReceiveResponse(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                      const platform::network::URLResponseRef& response,
                                      platform::network::ResponseCompletion completionHandler) override;
    void urlSessionWillCacheResponse(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                     platform::network::CachedURLResponse proposedResponse,
                                     platform::network::CacheCompletion completionHandler) override;
    void urlSessionDidReceiveData(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                  const platform::foundation::Data& data) override;
    void urlSessionDidSendBodyData(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                   std::int64_t bytesSent, std::int64_t totalBytesSent,
                                   std::int64_t totalBytesExpectedToSend) override;
    void urlSessionDidFinishCollecting(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                       const platform::network::URLSessionTaskMetrics& metrics) override;
    void urlSessionDidCompleteWithError(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                        const std::optional<platform::foundation::Error>& error) override;

    explicit QNSURLSessionDemux(platform::network::URLSessionConfiguration configuration);

private:
    using Forwarded = std::function<void(platform::network::URLSession&, platform::network::URLSessionTask&,
                                         platform::network::URLSessionDelegate&)>;
    /// Re-posts `call` to the task's client queue; `fallback` answers in its place when there is
    /// no delegate (or no demultiplexer) left to ask. Without a record the callback is dropped.
    void forward(platform::network::URLSessionTask& task, Forwarded call, std::function<void()> fallback);

    const platform::network::URLSessionConfiguration configuration_;
    std::once_flag sessionOnce_;
    std::shared_ptr<platform::network::URLSession> session_;
    platform::dispatch::QueueRef sessionDelegateQueue_;
    mutable std::mutex lock_;  // guards taskInfoByTaskID_ only
    std::unordered_map<std::uint64_t, std::shared_ptr<QNSURLSessionDemuxTaskInfo>> taskInfoByTaskID_;
};

}  // namespace tresk
