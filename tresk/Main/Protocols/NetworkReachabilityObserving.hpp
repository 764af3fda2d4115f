#pragma once
// The platform-kind reachability monitor as the network status monitor holds it.
#include <functional>

#include "platform/dispatch/DispatchQueue.hpp"
#include "tresk/Main/Protocols/NetworkObserving.hpp"

namespace tresk {

/// Thread: any. Callback: `startListening`'s listener later, on `queue`, never inline. Overlap: yes (locked).
class NetworkReachabilityObserving {
public:
    virtual ~NetworkReachabilityObserving() = default;
    virtual NetworkStatus networkStatus() = 0;
    /// Calls `listener` on `queue`: once, soon after this call, with the status readable then,
    /// and afterwards with every status that differs from the last one delivered. Never with
    /// undetermined.
    virtual void startListening(platform::dispatch::QueueRef queue, std::function<void(NetworkStatus)> listener) = 0;
    virtual void stopListening() = 0;
};

}  // namespace tresk
