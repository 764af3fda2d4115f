#pragma once
// Reachability of the zero address, turned from the platform's flags into network statuses.
#include <memory>
#include <mutex>
#include <optional>

#include "platform/network/Reachability.hpp"
#include "tresk/Main/Protocols/NetworkReachabilityObserving.hpp"

namespace tresk {

/// The status that a set of reachability flags stands for.
NetworkStatus networkStatusFromFlags(platform::network::ReachabilityFlags flags);

class NetworkReachabilityMonitor final : public NetworkReachabilityObserving,
                                         public std::enable_shared_from_this<NetworkReachabilityMonitor> {
public:
    /// A monitor of the IPv4 zero address; nullptr when the platform cannot make one.
    static std::shared_ptr<NetworkReachabilityMonitor> makeForZeroAddress();

    explicit NetworkReachabilityMonitor(std::shared_ptr<platform::network::Reachability> reachability);
    ~NetworkReachabilityMonitor() override;

    NetworkStatus networkStatus() override;
    void startListening(platform::dispatch::QueueRef queue, std::function<void(NetworkStatus)> listener) override;
    void stopListening() override;

private:
    using Listener = std::function<void(NetworkStatus)>;
    /// On the listening queue: hands `status` on unless it repeats the last one delivered.
    void deliver(const std::shared_ptr<Listener>& listener, NetworkStatus status);

    std::shared_ptr<platform::network::Reachability> reachability_;
    std::mutex mutex_;
    std::shared_ptr<Listener> listener_;          // guarded by mutex_; identity marks one listening period
    std::optional<NetworkStatus> lastDelivered_;  // guarded by mutex_
};

}  // namespace tresk
