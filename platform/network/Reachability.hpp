#pragma once
// The reachability of a network address, as the platform's monitor offers it: the flags read
// on demand, and a callback on a chosen queue each time they change. Only the zero address
// (any IPv4 address) is supported, which is what "is there a network at all" asks.
#include <netinet/in.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/network/ReachabilityFlags.hpp"
#include "platform/network/ReachabilitySource.hpp"

namespace platform::network {

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    using Callback = std::function<void(ReachabilityFlags)>;

    /// nullptr for any address other than the IPv4 zero address, or when there is no source
    /// (`source` nullptr takes the process's).
    static std::shared_ptr<Reachability> makeWithAddress(const sockaddr_in& address,
                                                         std::shared_ptr<ReachabilitySource> source = nullptr);

    explicit Reachability(std::shared_ptr<ReachabilitySource> source);
    ~Reachability();

    /// The current flags; none when they cannot be read.
    std::optional<ReachabilityFlags> flags() const;

    /// From now on calls `callback` on `queue` with the new flags whenever they differ from the
    /// last flags seen; replaces an earlier listener. False without a queue or callback.
    bool startListening(dispatch::QueueRef queue, Callback callback);
    /// No callback starts after this returns.
    void stopListening();

private:
    void sourceChanged();

    std::shared_ptr<ReachabilitySource> source_;
    mutable std::mutex mutex_;
    // Guarded by mutex_:
    std::shared_ptr<void> subscription_;
    dispatch::QueueRef queue_;
    std::shared_ptr<Callback> callback_;  // identity marks one listening period
    std::optional<ReachabilityFlags> lastFlags_;
};

}  // namespace platform::network
