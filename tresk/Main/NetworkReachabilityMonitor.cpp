/*
 * Turns the platform's reachability flags into network statuses and hands them to one listener at
 * a time. startListening() queues a first reading and registers for changes, and both go through
 * deliver(), which drops repeats and calls that belong to an earlier listener. mutex_ guards the
 * current listener and the last status, and is free again when the listener runs.
 */
#include "tresk/Main/NetworkReachabilityMonitor.hpp"

namespace tresk {

namespace flags = platform::network::reachability;

NetworkStatus networkStatusFromFlags(platform::network::ReachabilityFlags f) {
    if (!(f & flags::kReachable)) return NetworkStatus::notReachable;
    bool onDemandOrTraffic = (f & (flags::kConnectionOnDemand | flags::kConnectionOnTraffic)) != 0;
    // A connection that must first be set up counts as reachable only if it can come up by itself.
    // Reachable plus connection-required gives notReachable; adding on-demand gives a reachable
    // status, and adding intervention-required as well gives notReachable again.
    if ((f & flags::kConnectionRequired) && (!onDemandOrTraffic || (f & flags::kInterventionRequired)))
        return NetworkStatus::notReachable;
    return (f & flags::kIsWWAN) ? NetworkStatus::reachableViaCellular : NetworkStatus::reachableViaEthernetOrWiFi;
}

std::shared_ptr<NetworkReachabilityMonitor> NetworkReachabilityMonitor::makeForZeroAddress() {
    sockaddr_in zero{};
    zero.sin_family = AF_INET;
    auto reachability = platform::network::Reachability::makeWithAddress(zero);
    if (!reachability) return nullptr;
    return std::make_shared<NetworkReachabilityMonitor>(std::move(reachability));
}

NetworkReachabilityMonitor::NetworkReachabilityMonitor(std::shared_ptr<platform::network::Reachability> reachability)
    : reachability_(std::move(reachability)) {}

NetworkReachabilityMonitor::~NetworkReachabilityMonitor() { reachability_->stopListening(); }

NetworkStatus NetworkReachabilityMonitor::networkStatus() {
    auto f = reachability_->flags();
    return f ? networkStatusFromFlags(*f) : NetworkStatus::undetermined;
}

void NetworkReachabilityMonitor::startListening(platform::dispatch::QueueRef queue, std::function<void(NetworkStatus)> listener) {
    if (!queue || !listener) return;
    auto current = std::make_shared<Listener>(std::move(listener));
    {
        std::lock_guard lock(mutex_);
        listener_ = current;
        // Forgetting the last status lets a new listener receive its first one even if it equals
        // what the previous listener saw.
        lastDelivered_.reset();
    }
    std::weak_ptr<NetworkReachabilityMonitor> weak = weak_from_this();
    // The first status is read and delivered on the queue; a change reported before it runs is
    // then either the same status (dropped) or a newer one (delivered after it).
    queue->async([weak, current] {
        auto self = weak.lock();
        if (!self) return;
        // Flags that cannot be read deliver nothing here, whereas networkStatus() answers
        // undetermined.
        if (auto f = self->reachability_->flags()) self->deliver(current, networkStatusFromFlags(*f));
    });
    reachability_->startListening(queue, [weak, current](platform::network::ReachabilityFlags f) {
        if (auto self = weak.lock()) self->deliver(current, networkStatusFromFlags(f));
    });
}

void NetworkReachabilityMonitor::stopListening() {
    reachability_->stopListening();
    std::lock_guard lock(mutex_);
    listener_.reset();
}

void NetworkReachabilityMonitor::deliver(const std::shared_ptr<Listener>& listener, NetworkStatus status) {
    {
        std::lock_guard lock(mutex_);
        // The pointer comparison stops a block queued for a replaced or stopped listener.
        if (listener_ != listener || lastDelivered_ == status) return;
        lastDelivered_ = status;
    }
    (*listener)(status);
}

}  // namespace tresk
