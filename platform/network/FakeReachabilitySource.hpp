#pragma once
// A reachability source that a test drives: `setFlags` changes what it reports and tells its
// handlers at once, on the calling thread. Starts unreadable (no flags).
#include <mutex>
#include <optional>

#include "platform/network/ReachabilitySource.hpp"

namespace platform::network {

class FakeReachabilitySource final : public ReachabilitySource {
public:
    std::optional<ReachabilityFlags> currentFlags() override {
        std::lock_guard lock(mutex_);
        return flags_;
    }
    /// None makes the flags unreadable.
    void setFlags(std::optional<ReachabilityFlags> flags) {
        {
            std::lock_guard lock(mutex_);
            flags_ = flags;
        }
        notifyChange();
    }

private:
    std::mutex mutex_;
    std::optional<ReachabilityFlags> flags_;
};

}  // namespace platform::network
