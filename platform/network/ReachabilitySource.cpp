/*
 * Keeps the change handlers of a source and chooses the source the process shares. A handler lives
 * as long as the registration returned to its owner, because the list holds weak references;
 * watching starts with the first handler and is started once. An installed source takes precedence
 * over the kernel one, which is created on first need.
 */
#include "platform/network/ReachabilitySource.hpp"

#include <utility>

#include "platform/network/LinuxReachabilitySource.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::network {
namespace {

// Never destroyed: the kernel source is kept for the process (it owns a thread and two
// sockets), and work still running while the process exits may ask for it.
struct Sources {
    std::mutex mutex;
    std::shared_ptr<ReachabilitySource> installed;
    std::shared_ptr<ReachabilitySource> kernel;
    bool kernelTried = false;
};
Sources& sources() {
    static auto* s = new Sources;
    return *s;
}

// Drops the installed source but keeps the kernel one.
const testing::ResetHook resetSource([] {
    std::shared_ptr<ReachabilitySource> old;
    std::lock_guard lock(sources().mutex);
    old = std::move(sources().installed);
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
    // Called without the mutex, which notifyChange needs as well.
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
    // Handlers run unlocked, so they may add or drop registrations. One dropped during the round
    // still runs, as the local list keeps it alive.
    for (const auto& r : live) r->handler();
}

std::shared_ptr<ReachabilitySource> ReachabilitySource::shared() {
    auto& s = sources();
    std::lock_guard lock(s.mutex);
    if (s.installed) return s.installed;
    if (!s.kernelTried) {
        // A failed attempt is remembered too: later calls return nullptr without retrying.
        s.kernelTried = true;
        s.kernel = LinuxReachabilitySource::make();
    }
    return s.kernel;
}

void ReachabilitySource::install(std::shared_ptr<ReachabilitySource> source) {
    // Declared before the lock, so the replaced source is destroyed after unlocking. Installing
    // nullptr brings the kernel source back.
    std::shared_ptr<ReachabilitySource> old;
    auto& s = sources();
    std::lock_guard lock(s.mutex);
    old = std::exchange(s.installed, std::move(source));
}

}  // namespace platform::network
