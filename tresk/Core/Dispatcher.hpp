#pragma once
// The executor interface components receive their queue through, and the library's named queues.
#include <functional>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tresk {

/// Thread: any. Callback: see each call. Overlap: yes (thread-safe); the blocks themselves run one at a time.
class DispatchQueueing {
public:
    virtual ~DispatchQueueing() = default;
    /// Thread: any. Callback: none. Overlap: yes.
    virtual platform::dispatch::QueueRef queue() const = 0;
    /// Thread: any. Callback: inline, on the caller's thread once the queue is free. Overlap: yes; blocks do not.
    virtual void sync(const std::function<void()>& block) = 0;
    /// Thread: any. Callback: later, on the queue, never inline. Overlap: yes.
    virtual void async(std::function<void()> block) = 0;
    /// Submits `item` to run once, `deadline` seconds from now; the caller may cancel it.
    /// Thread: any. Callback: later, on the queue, never inline. Overlap: yes.
    virtual void asyncAfter(double deadline, platform::dispatch::WorkItemRef item) = 0;
};

class Dispatcher final : public DispatchQueueing {
public:
    explicit Dispatcher(platform::dispatch::QueueRef queue) : queue_(std::move(queue)) {}
    platform::dispatch::QueueRef queue() const override { return queue_; }
    void sync(const std::function<void()>& block) override { queue_->sync(block); }
    void async(std::function<void()> block) override { queue_->async(std::move(block)); }
    void asyncAfter(double deadline, platform::dispatch::WorkItemRef item) override {
        queue_->asyncAfter(deadline, std::move(item));
    }

private:
    platform::dispatch::QueueRef queue_;
};

/// The library's serial queues, created on first use and kept for the process.
struct NamedQueues {
    /// "AnalyticsSerialQueue": persistence, sessions, batch senders, collectors.
    static platform::dispatch::QueueRef analytics();
    /// The store manager's queue.
    static platform::dispatch::QueueRef revenueTracking();
};

}  // namespace tresk
