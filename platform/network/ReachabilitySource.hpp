#pragma once
// Where reachability flags come from: the kernel's routes and links on Linux, or a fake that a
// test drives. One source serves the process (`shared()`); tests install a fake in its place.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/network/ReachabilityFlags.hpp"

namespace platform::network {

class ReachabilitySource {
public:
    using ChangeHandler = std::function<void()>;

    virtual ~ReachabilitySource() = default;

    /// The flags of the zero address (any IPv4 address) now, or none when they cannot be read.
    /// Thread: any; blocks the caller. Callback: none. Overlap: yes (thread-safe).
    virtual std::optional<ReachabilityFlags> currentFlags() = 0;

    /// `handler` runs, on a thread of the source, whenever the flags may have changed (it may run
    /// when they did not). It runs until the returned token is dropped.
    [[nodiscard]] std::shared_ptr<void> addChangeHandler(ChangeHandler handler);

    /// The process's source: the installed one, else the Linux source (nullptr when the kernel's
    /// routing interface cannot be opened).
    static std::shared_ptr<ReachabilitySource> shared();
    /// Replaces the process's source (tests install a fake; nullptr goes back to the default).
    static void install(std::shared_ptr<ReachabilitySource> source);

protected:
    /// Calls every live handler, without the source's lock held.
    void notifyChange();
    /// Called once, when the first handler is added: a source that watches starts here.
    virtual void startWatching() {}

private:
    struct Registration {
        ChangeHandler handler;
    };
    std::mutex mutex_;
    std::vector<std::weak_ptr<Registration>> registrations_;
    bool watching_ = false;
};

}  // namespace platform::network
