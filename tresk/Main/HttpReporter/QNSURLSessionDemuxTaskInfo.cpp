#include "tresk/Main/HttpReporter/QNSURLSessionDemuxTaskInfo.hpp"

namespace tresk {

namespace {

// The caller's queue. A thread that serves no queue cannot be sent work, so such a caller's
// callbacks get a serial queue of their own: still one at a time, in order.
platform::dispatch::QueueRef callersQueue() {
    if (auto queue = platform::dispatch::DispatchQueue::current()) return queue;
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
