#include "tresk/Core/Dispatcher.hpp"

#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace tresk {
namespace {

std::mutex gMutex;
platform::dispatch::QueueRef gAnalytics;
platform::dispatch::QueueRef gRevenue;

// Tests start each case with fresh queues, so no work of one case reaches the next.
const platform::testing::ResetHook resetQueues([] {
    platform::dispatch::QueueRef analytics, revenue;
    {
        std::lock_guard lock(gMutex);
        analytics = std::move(gAnalytics);
        revenue = std::move(gRevenue);
    }
});

}  // namespace

platform::dispatch::QueueRef NamedQueues::analytics() {
    std::lock_guard lock(gMutex);
    if (!gAnalytics) gAnalytics = platform::dispatch::DispatchQueue::make("AnalyticsSerialQueue");
    return gAnalytics;
}

platform::dispatch::QueueRef NamedQueues::revenueTracking() {
    std::lock_guard lock(gMutex);
    if (!gRevenue) gRevenue = platform::dispatch::DispatchQueue::make("com.orvanta.tresk.revenue-tracking");
    return gRevenue;
}

}  // namespace tresk
