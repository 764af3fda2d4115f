#pragma once
// Keeps the current network type up to date from the reachability monitor and the radio
// information: on Wi-Fi or Ethernet "WIFI", offline "NO_INTERNET", undetermined "UNKNOWN", on
// cellular the radio access technology, or "MOBILE_UNKNOWN" when none is known.
//
// Threads: updates come from the monitor's deliveries (the main queue) and from `make` on the
// constructing thread; the type is written and read under the resolver's lock, and the change
// block runs after it is released, on the updating thread, after every update (also when the
// type stayed the same).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tresk/Main/Protocols/NetworkObserving.hpp"
#include "tresk/Main/Protocols/OVNetworkTypeResolving.hpp"
#include "tresk/Main/Protocols/RadioInfoProviding.hpp"

namespace tresk {

class OVNetworkTypeResolver final : public OVNetworkTypeResolving,
                                    public std::enable_shared_from_this<OVNetworkTypeResolver> {
public:
    using NetworkChangeBlock = std::function<void(const std::string& networkType)>;

    /// Registers with the monitor (holding the resolver weakly) and resolves the current type at
    /// once, so the block first runs before this returns. Without a monitor no type is ever set.
    static std::shared_ptr<OVNetworkTypeResolver> make(NetworkChangeBlock networkChangeBlock,
                                                       std::shared_ptr<RadioInfoProviding> radioInfoProvider,
                                                       std::shared_ptr<NetworkObserving> reachabilityMonitor);
    static std::shared_ptr<OVNetworkTypeResolver> make(NetworkChangeBlock networkChangeBlock,
                                                       std::shared_ptr<RadioInfoProviding> radioInfoProvider) {
        return make(std::move(networkChangeBlock), std::move(radioInfoProvider), nullptr);
    }

    std::optional<std::string> networkType() const override;
    std::optional<std::string> networkProvider() const override { return telephonyInfo_->defaultCarrier(); }
    std::shared_ptr<RadioInfoProviding> telephonyInfo() const override { return telephonyInfo_; }

    NetworkChangeBlock networkTypeChangedBlock() const;
    void setNetworkTypeChangedBlock(NetworkChangeBlock block);

private:
    OVNetworkTypeResolver(NetworkChangeBlock networkChangeBlock, std::shared_ptr<RadioInfoProviding> radioInfoProvider,
                          std::shared_ptr<NetworkObserving> reachabilityMonitor);
    void setup();
    void updateNetworkFor(NetworkStatus status);

    const std::shared_ptr<RadioInfoProviding> telephonyInfo_;
    const std::shared_ptr<NetworkObserving> reachabilityMonitor_;
    mutable std::mutex mutex_;
    std::optional<std::string> networkType_;     // guarded by mutex_
    NetworkChangeBlock networkTypeChangedBlock_;  // guarded by mutex_
};

}  // namespace tresk
