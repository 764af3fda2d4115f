#include "tresk/Main/HttpReporter/QNSURLSessionDemuxTaskInfo.hpp"

namespace tresk {

namespace {

// The caller's queue when it runs one block at a time. A thread that serves no queue cannot be
// sent work, and the concurrent queue would run a task's callbacks at once and out of order
// (data after the completion): such a caller's task gets a serial queue of its own instead.
platform::dispatch::QueueRef callersQueue() {
    auto queue = platform::dispatch::DispatchQueue::current();
    if (queue && !queue->isConcurrent()) return queue;
    return platform::dispatch::DispatchQueue::make("QNSURLSessionDemux client");
}

}  // namespace

QNSURLSessionDemuxTaskInfo::QNSURLSessionDemuxTaskInfo(std::shared_ptr<platform::network::URLSessionDataTask> task,
                                                       std::weak_ptr<platform::network::URLSessionDelegate> delegate,
                                                       std::vector<platform::dispatch::RunLoopMode> modes)
    : task_(std::move(task)), modes_(std::move(modes)), delegate_(std::move(delegate)), thread_(callersQueue()) {}

std::shared_ptr<platform::network::URLSessionDelegate> QNSURLSessionDemuxTaskInfo::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

platform::dispatch::QueueRef QNSURLSessionDemuxTaskInfo::thread() const {
    std::lock_guard lock(mutex_);
    return thread_;
}

void QNSURLSessionDemuxTaskInfo::performBlock(std::function<void()> block) {
    // Every queue counts as in the default mode (see RunLoopMode.hpp): the recorded modes
    // never hold a block back.
    auto queue = thread();
    if (queue) queue->async(std::move(block));
}

void QNSURLSessionDemuxTaskInfo::invalidate() {
    platform::dispatch::QueueRef queue;  // released after the unlock
    std::lock_guard lock(mutex_);
    queue = std::move(thread_);
    delegate_.reset();
}

}  // namespace tresk
