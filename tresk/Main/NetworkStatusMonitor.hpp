#pragma once
// The process-wide broadcaster of network reachability. Components that wait for the network
// register observers; each delivered status (the first one, then every change) reaches every
// observer on the main queue, in registration order. Observers are called without the
// monitor's lock held, so one may register another; those that answer cancel are dropped.
#include <memory>
#include <vector>

#include "platform/foundation/NSLock.hpp"
#include "tresk/Main/Protocols/NetworkObserving.hpp"
#include "tresk/Main/Protocols/NetworkReachabilityObserving.hpp"

namespace tresk {

class NetworkStatusMonitor final : public NetworkObserving, public std::enable_shared_from_this<NetworkStatusMonitor> {
public:
    /// Made on first use over a monitor of the zero address (none when the platform has none),
    /// and listening from then on.
    static std::shared_ptr<NetworkStatusMonitor> shared();

    explicit NetworkStatusMonitor(std::shared_ptr<NetworkReachabilityObserving> reachabilityObserver);

    /// Starts the reachability monitor listening on the main queue; the shared instance does
    /// this when it is made.
    void setup();

    NetworkStatus networkStatus() override;
    void addObserver(NetworkObserver observer) override;

private:
    void deliver(NetworkStatus status);

    struct Entry {
        NetworkObserver observer;
    };
    std::shared_ptr<NetworkReachabilityObserving> reachabilityObserver_;
    std::vector<std::shared_ptr<Entry>> observers_;  // guarded by lock_
    platform::foundation::NSLock lock_;
};

}  // namespace tresk
