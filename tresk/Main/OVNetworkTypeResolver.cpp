/*
 * Turns each reachability status into a network type name, stores it and reports it to the change
 * block. The factory constructs first and then runs setup, which subscribes to the monitor and
 * pushes its present status through updateNetworkFor; later deliveries take the same route. One
 * mutex guards the stored type and the block.
 */
#include "tresk/Main/OVNetworkTypeResolver.hpp"

namespace tresk {

std::shared_ptr<OVNetworkTypeResolver> OVNetworkTypeResolver::make(NetworkChangeBlock networkChangeBlock,
                                                                   std::shared_ptr<RadioInfoProviding> radioInfoProvider,
                                                                   std::shared_ptr<NetworkObserving> reachabilityMonitor) {
    // The constructor is private, so std::make_shared could not reach it. setup has to wait until
    // this shared_ptr owns the object, because weak_from_this gives an empty pointer before that.
    std::shared_ptr<OVNetworkTypeResolver> resolver(new OVNetworkTypeResolver(
        std::move(networkChangeBlock), std::move(radioInfoProvider), std::move(reachabilityMonitor)));
    resolver->setup();
    return resolver;
}

OVNetworkTypeResolver::OVNetworkTypeResolver(NetworkChangeBlock networkChangeBlock,
                                             std::shared_ptr<RadioInfoProviding> radioInfoProvider,
                                             std::shared_ptr<NetworkObserving> reachabilityMonitor)
    : telephonyInfo_(std::move(radioInfoProvider)),
      reachabilityMonitor_(std::move(reachabilityMonitor)),
      networkTypeChangedBlock_(std::move(networkChangeBlock)) {}

std::optional<std::string> OVNetworkTypeResolver::networkType() const {
    std::lock_guard lock(mutex_);
    return networkType_;
}

OVNetworkTypeResolver::NetworkChangeBlock OVNetworkTypeResolver::networkTypeChangedBlock() const {
    std::lock_guard lock(mutex_);
    return networkTypeChangedBlock_;
}

void OVNetworkTypeResolver::setNetworkTypeChangedBlock(NetworkChangeBlock block) {
    std::lock_guard lock(mutex_);
    networkTypeChangedBlock_ = std::move(block);
}

void OVNetworkTypeResolver::setup() {
    if (!reachabilityMonitor_) return;
    // The resolver owns the monitor, so a strong capture here could keep both alive in a cycle.
    // After the resolver is gone, the next delivery answers cancel.
    std::weak_ptr<OVNetworkTypeResolver> weakSelf = weak_from_this();
    reachabilityMonitor_->addObserver([weakSelf](NetworkStatus status) {
        auto self = weakSelf.lock();
        if (!self) return NetworkObserverAction::cancel;
        self->updateNetworkFor(status);
        return NetworkObserverAction::proceed;
    });
    updateNetworkFor(reachabilityMonitor_->networkStatus());
}

void OVNetworkTypeResolver::updateNetworkFor(NetworkStatus status) {
    // The radio is asked before the lock is taken: it is another component's code.
    std::optional<std::string> cellular;
    if (status == NetworkStatus::reachableViaCellular) cellular = telephonyInfo_->defaultRadioAccessTechnology();

    std::string type;
    NetworkChangeBlock block;
    {
        std::lock_guard lock(mutex_);
        switch (status) {
            case NetworkStatus::undetermined: type = "UNKNOWN"; break;
            case NetworkStatus::notReachable: type = "NO_INTERNET"; break;
            case NetworkStatus::reachableViaEthernetOrWiFi: type = "WIFI"; break;
            case NetworkStatus::reachableViaCellular: type = cellular.value_or("MOBILE_UNKNOWN"); break;
        }
        networkType_ = type;
        // Copied under the lock so that a concurrent setNetworkTypeChangedBlock cannot destroy the
        // block while it runs.
        block = networkTypeChangedBlock_;
    }
    // With the lock released, the block may call networkType or replace itself without
    // deadlocking.
    if (block) block(type);
}

}  // namespace tresk
