#include "platform/dispatch/Clock.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/ProcessShared.hpp"

namespace platform::dispatch {
namespace {

// Timers and "now" may still be asked for while the process exits.
foundation::ProcessShared<Clock>& installed() {
    static auto& slot = foundation::ProcessShared<Clock>::make([] { return std::make_shared<SystemClock>(); });
    return slot;
}

// When work delayed by `delay` seconds from `now` falls due; a delay too long to represent (or no
// number at all) means "not before the process ends", never "at once".
std::chrono::steady_clock::time_point dueAfter(std::chrono::steady_clock::time_point now, double delay) {
    using std::chrono::steady_clock;
    if (std::isnan(delay)) return steady_clock::time_point::max();
    if (delay <= 0) return now;
    const double room = std::chrono::duration<double>(steady_clock::time_point::max() - now).count();
    // Compared in doubles before any conversion: converting a delay past the range is undefined.
    if (delay >= room) return steady_clock::time_point::max();
    auto due = now + std::chrono::duration_cast<steady_clock::duration>(std::chrono::duration<double>(delay));
    return due < now ? steady_clock::time_point::max() : due;
}

}  // namespace

std::shared_ptr<Clock> Clock::current() { return installed().get(); }

// A system clock that is let go joins its timer thread outside the slot's lock.
void Clock::install(std::shared_ptr<Clock> clock) { installed().set(std::move(clock)); }

SystemClock::SystemClock() : thread_([this] { run(); }) {}

SystemClock::~SystemClock() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    cv_.notify_all();
    if (thread_.get_id() == std::this_thread::get_id()) thread_.detach();
    else thread_.join();
}

double SystemClock::now() {
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

void SystemClock::schedule(double delay, std::shared_ptr<DispatchQueue> queue, WorkItemRef item) {
    auto due = dueAfter(std::chrono::steady_clock::now(), delay);
    bool earliest;
    {
        std::lock_guard lock(mutex_);
        if (timers_.size() >= purgeAt_) purgeCancelledLocked();
        const std::uint64_t seq = seq_++;
        timers_.push_back(Timer{due, seq, std::move(queue), std::move(item)});
        std::push_heap(timers_.begin(), timers_.end(), std::greater<>{});
        earliest = timers_.front().seq == seq;
    }
    // The timer thread sleeps until the earliest timer: only a new earliest one changes that.
    if (earliest) cv_.notify_all();
}

void SystemClock::purgeCancelledLocked() {
    std::erase_if(timers_, [](const Timer& timer) { return timer.item->isCancelled(); });
    std::make_heap(timers_.begin(), timers_.end(), std::greater<>{});
    purgeAt_ = std::max<std::size_t>(64, timers_.size() * 2);
}

void SystemClock::run() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
        if (timers_.empty()) {
            cv_.wait(lock);
            continue;
        }
        auto due = timers_.front().due;
        if (due == std::chrono::steady_clock::time_point::max()) {  // nothing runs before the process ends
            cv_.wait(lock);
            continue;
        }
        if (std::chrono::steady_clock::now() < due) {
            cv_.wait_until(lock, due);
            continue;
        }
        std::pop_heap(timers_.begin(), timers_.end(), std::greater<>{});
        Timer timer = std::move(timers_.back());
        timers_.pop_back();
        lock.unlock();
        if (!timer.item->isCancelled()) timer.queue->async(timer.item);
        timer = {};
        lock.lock();
    }
}

double ManualClock::now() {
    std::lock_guard lock(mutex_);
    return now_;
}

void ManualClock::schedule(double delay, std::shared_ptr<DispatchQueue> queue, WorkItemRef item) {
    std::lock_guard lock(mutex_);
    // As on the system clock: no number means never (an infinite delay never falls due anyway).
    double due = std::isnan(delay) ? HUGE_VAL : now_ + std::max(0.0, delay);
    timers_.push(Timer{due, seq_++, std::move(queue), std::move(item)});
}

void ManualClock::advance(double seconds) {
    std::lock_guard serial(advanceMutex_);
    double target;
    {
        std::lock_guard lock(mutex_);
        target = now_ + seconds;
    }
    for (;;) {
        Timer timer;
        {
            std::lock_guard lock(mutex_);
            while (!timers_.empty() && timers_.top().item->isCancelled()) timers_.pop();
            if (timers_.empty() || timers_.top().due > target) break;
            timer = timers_.top();
            timers_.pop();
            now_ = std::max(now_, timer.due);
        }
        // Run it on its own queue and wait, so time moves on only after the work is done.
        auto item = timer.item;
        timer.queue->sync([item] { item->perform(); });
    }
    std::lock_guard lock(mutex_);
    now_ = std::max(now_, target);
}

std::size_t ManualClock::pendingTimers() {
    std::lock_guard lock(mutex_);
    auto copy = timers_;
    std::size_t n = 0;
    while (!copy.empty()) {
        if (!copy.top().item->isCancelled()) ++n;
        copy.pop();
    }
    return n;
}

}  // namespace platform::dispatch
