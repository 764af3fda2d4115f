#include "platform/network/ReachabilitySource.hpp"

#include <utility>

#include "platform/network/LinuxReachabilitySource.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::network {
namespace {

std::mutex gSharedMutex;
std::shared_ptr<ReachabilitySource> gInstalled;
std::shared_ptr<ReachabilitySource> gDefault;
bool gDefaultTried = false;

const testing::ResetHook resetSource([] {
    std::lock_guard lock(gSharedMutex);
    gInstalled.reset();
});

}  // namespace

std::shared_ptr<void> ReachabilitySource::addChangeHandler(ChangeHandler handler) {
    auto registration = std::make_shared<Registration>(Registration{std::move(handler)});
    bool start = false;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(registrations_, [](const auto& r) { return r.expired(); });
        registrations_.push_back(registration);
        start = !std::exchange(watching_, true);
    }
    if (start) startWatching();
    return registration;
}

void ReachabilitySource::notifyChange() {
    std::vector<std::shared_ptr<Registration>> live;
    {
        std::lock_guard lock(mutex_);
        for (const auto& weak : registrations_) {
            if (auto r = weak.lock()) live.push_back(std::move(r));
        }
    }
    for (const auto& r : live) r->handler();
}

std::shared_ptr<ReachabilitySource> ReachabilitySource::shared() {
    std::lock_guard lock(gSharedMutex);
    if (gInstalled) return gInstalled;
    // The kernel source is kept for the process: it owns a thread and two sockets.
    if (!gDefaultTried) {
        gDefaultTried = true;
        gDefault = LinuxReachabilitySource::make();
    }
    return gDefault;
}

void ReachabilitySource::install(std::shared_ptr<ReachabilitySource> source) {
    std::lock_guard lock(gSharedMutex);
    gInstalled = std::move(source);
}

}  // namespace platform::network
