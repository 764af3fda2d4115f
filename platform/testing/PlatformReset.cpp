/*
 * Keeps a process-wide list of reset functions and runs them before resetting the main queue and
 * the clock.
 */
#include "platform/testing/PlatformReset.hpp"

#include <mutex>
#include <vector>

#include "platform/dispatch/Clock.hpp"

namespace platform::dispatch::detail {
void resetMainQueue();
}

namespace platform::testing {
namespace {

// A function-local static, like the list below, so it exists when a hook in another source file
// registers during static initialisation.
std::mutex& registryMutex() {
    static std::mutex m;
    return m;
}
std::vector<std::function<void()>>& registry() {
    static std::vector<std::function<void()>> r;
    return r;
}

}  // namespace

void registerReset(std::function<void()> reset) {
    std::lock_guard lock(registryMutex());
    registry().push_back(std::move(reset));
}

void resetPlatform() {
    std::vector<std::function<void()>> resets;
    {
        std::lock_guard lock(registryMutex());
        // Copied so the resets run unlocked; one that registered another reset would otherwise
        // deadlock.
        resets = registry();
    }
    for (auto& reset : resets) reset();
    dispatch::detail::resetMainQueue();
    dispatch::Clock::install(nullptr);
}

}  // namespace platform::testing
