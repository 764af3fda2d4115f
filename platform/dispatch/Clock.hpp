#pragma once
// The one source of "now" and of delayed work. Production uses the system clock with a timer
// thread; tests install a ManualClock and advance it, which runs due work on its own queues in
// deadline order and waits for each item before moving on, so no test sleeps for a timer.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <queue>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchWorkItem.hpp"

namespace platform::dispatch {

class DispatchQueue;

/// Thread: any. Callback: `schedule`'s item runs later, on its queue, never inline. Overlap: yes (thread-safe).
class Clock {
public:
    virtual ~Clock() = default;
    /// Seconds since 1970-01-01 00:00:00 UTC.
    virtual double now() = 0;
    /// Submits `item` to `queue` once `delay` seconds have passed on this clock. A delay that
    /// cannot be represented (centuries, infinity, NaN) means "not before the process ends".
    virtual void schedule(double delay, std::shared_ptr<DispatchQueue> queue, WorkItemRef item) = 0;

    static std::shared_ptr<Clock> current();
    /// Replaces the process clock (tests; pass nullptr to go back to the system clock).
    static void install(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    SystemClock();
    ~SystemClock() override;
    double now() override;
    void schedule(double delay, std::shared_ptr<DispatchQueue> queue, WorkItemRef item) override;

private:
    struct Timer {
        std::chrono::steady_clock::time_point due;
        std::uint64_t seq;
        std::shared_ptr<DispatchQueue> queue;
        WorkItemRef item;
        bool operator>(const Timer& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };
    void run();
    /// Drops cancelled timers once they outnumber the rest: a timer reset on every event leaves
    /// one cancelled entry each time.
    void purgeCancelledLocked();

    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Timer> timers_;  // a heap, earliest first
    std::size_t purgeAt_ = 64;
    std::uint64_t seq_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

class ManualClock final : public Clock {
public:
    /// Starts at `start` seconds since 1970 (default: 2026-01-01T00:00:00Z).
    explicit ManualClock(double start = 1767225600.0) : now_(start) {}
    double now() override;
    void schedule(double delay, std::shared_ptr<DispatchQueue> queue, WorkItemRef item) override;

    /// Moves time forward, running every timer that falls due, in order, each to completion.
    void advance(double seconds);
    /// Timers still waiting (cancelled ones not counted).
    std::size_t pendingTimers();

private:
    struct Timer {
        double due;
        std::uint64_t seq;
        std::shared_ptr<DispatchQueue> queue;
        WorkItemRef item;
        bool operator>(const Timer& o) const { return due != o.due ? due > o.due : seq > o.seq; }
    };

    std::mutex mutex_;
    std::mutex advanceMutex_;
    double now_;
    std::uint64_t seq_ = 0;
    std::priority_queue<Timer, std::vector<Timer>, std::greater<>> timers_;
};

}  // namespace platform::dispatch
