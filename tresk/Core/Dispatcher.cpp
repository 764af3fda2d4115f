#include "tresk/Core/Dispatcher.hpp"

#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace tresk {
namespace {

// Never destroyed: work still running on these queues (or waiting for the main thread, whose loop
// has ended) may outlive the static destructors, and destroying a queue waits for its work.
struct Queues {
    std::mutex mutex;
    platform::dispatch::QueueRef analytics;
    platform::dispatch::QueueRef revenue;
};
Queues& queues() {
    static auto* q = new Queues;
    return *q;
}

// Tests start each case with fresh queues, so no work of one case reaches the next.
const platform::testing::ResetHook resetQueues([] {
    platform::dispatch::QueueRef analytics, revenue;
    {
        std::lock_guard lock(queues().mutex);
        analytics = std::move(queues().analytics);
        revenue = std::move(queues().revenue);
    }
});

}  // namespace

platform::dispatch::QueueRef NamedQueues::analytics() {
    auto& q = queues();
    std::lock_guard lock(q.mutex);
    if (!q.analytics) q.analytics = platform::dispatch::DispatchQueue::make("AnalyticsSerialQueue");
    return q.analytics;
}

platform::dispatch::QueueRef NamedQueues::revenueTracking() {
    auto& q = queues();
    std::lock_guard lock(q.mutex);
    if (!q.revenue) q.revenue = platform::dispatch::DispatchQueue::make("com.orvanta.tresk.revenue-tracking");
    return q.revenue;
}

}  // namespace tresk
