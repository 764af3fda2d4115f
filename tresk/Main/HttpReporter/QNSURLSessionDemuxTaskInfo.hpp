#pragma once
// The session demultiplexer's record of one live data task: the task, the delegate that gets
// its callbacks (held weakly), the client queue they run on and the run-loop modes recorded for
// them. Any thread may use it.
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/RunLoopMode.hpp"
#include "platform/network/URLSessionDelegate.hpp"
#include "platform/network/URLSessionTask.hpp"

namespace tresk {

class QNSURLSessionDemuxTaskInfo {
public:
    /// The client queue is the calling thread's serial queue; a caller on the concurrent queue
    /// or on a thread of no queue gets a private serial queue for this task.
    QNSURLSessionDemuxTaskInfo(std::shared_ptr<platform::network::URLSessionDataTask> task,
                               std::weak_ptr<platform::network::URLSessionDelegate> delegate,
                               std::vector<platform::dispatch::RunLoopMode> modes);

    const std::shared_ptr<platform::network::URLSessionDataTask>& task() const { return task_; }
    const std::vector<platform::dispatch::RunLoopMode>& modes() const { return modes_; }
    std::shared_ptr<platform::network::URLSessionDelegate> delegate() const;
    /// The client queue; nullptr once invalidated.
    platform::dispatch::QueueRef thread() const;

    /// Runs `block` on the client queue without waiting; dropped once invalidated.
    void performBlock(std::function<void()> block);
    /// Clears the delegate and the client queue: later blocks are dropped.
    void invalidate();

private:
    const std::shared_ptr<platform::network::URLSessionDataTask> task_;
    const std::vector<platform::dispatch::RunLoopMode> modes_;
    mutable std::mutex mutex_;
    std::weak_ptr<platform::network::URLSessionDelegate> delegate_;
    platform::dispatch::QueueRef thread_;
};

}  // namespace tresk
