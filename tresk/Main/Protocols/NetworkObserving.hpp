#pragma once
// The device's network reachability as components that wait for the network see it.
#include <functional>

namespace tresk {

enum class NetworkStatus {
    undetermined,  ///< no reachability monitor, or its flags cannot be read (the query only)
    notReachable,
    reachableViaEthernetOrWiFi,
    reachableViaCellular,
};

/// An observer's answer: stay registered, or be removed.
enum class NetworkObserverAction { proceed, cancel };

using NetworkObserver = std::function<NetworkObserverAction(NetworkStatus)>;

/// Thread: any; `networkStatus` blocks while the kernel is asked. Callback: see `addObserver`. Overlap: yes.
class NetworkObserving {
public:
    virtual ~NetworkObserving() = default;
    /// The current status, read now.
    virtual NetworkStatus networkStatus() = 0;
    /// Registers an observer; it hears of the statuses delivered from now on, not of the current one.
    /// Thread: any. Callback: later, on the main queue, never inline. Overlap: yes (locked).
    virtual void addObserver(NetworkObserver observer) = 0;
};

}  // namespace tresk
