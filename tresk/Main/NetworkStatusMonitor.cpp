/*
 * Passes each status from the reachability observer to the registered observers and removes those
 * that answer cancel. setup() connects the two with a weak pointer, and deliver() works on a copy
 * of the list so that no lock is held during the calls.
 */
#include "tresk/Main/NetworkStatusMonitor.hpp"

#include <algorithm>
#include <mutex>

#include "platform/testing/PlatformReset.hpp"
#include "platform/foundation/ProcessShared.hpp"
#include "tresk/Main/NetworkReachabilityMonitor.hpp"

namespace tresk {
namespace {

// Work still running on the library's queues while the process exits asks for it.
platform::foundation::ProcessShared<NetworkStatusMonitor>& sharedSlot() {
    static auto& slot = platform::foundation::ProcessShared<NetworkStatusMonitor>::make([] {
        auto monitor = std::make_shared<NetworkStatusMonitor>(NetworkReachabilityMonitor::makeForZeroAddress());
        monitor->setup();
        return monitor;
    });
    return slot;
}

// Tests get a monitor over the reachability source they install.
const platform::testing::ResetHook resetShared([] { sharedSlot().reset(); });

}  // namespace

std::shared_ptr<NetworkStatusMonitor> NetworkStatusMonitor::shared() { return sharedSlot().get(); }

NetworkStatusMonitor::NetworkStatusMonitor(std::shared_ptr<NetworkReachabilityObserving> reachabilityObserver)
    : reachabilityObserver_(std::move(reachabilityObserver)) {}

void NetworkStatusMonitor::setup() {
    // Without a reachability source nothing is ever delivered, and networkStatus() stays
    // undetermined.
    if (!reachabilityObserver_) return;
    std::weak_ptr<NetworkStatusMonitor> weak = weak_from_this();
    reachabilityObserver_->startListening(platform::dispatch::DispatchQueue::main(), [weak](NetworkStatus status) {
        if (auto self = weak.lock()) self->deliver(status);
    });
}

NetworkStatus NetworkStatusMonitor::networkStatus() {
    return reachabilityObserver_ ? reachabilityObserver_->networkStatus() : NetworkStatus::undetermined;
}

void NetworkStatusMonitor::addObserver(NetworkObserver observer) {
    if (!observer) return;
    // A shared entry gives each registration an identity of its own, which std::function lacks
    // because it cannot be compared.
    auto entry = std::make_shared<Entry>(Entry{std::move(observer)});
    std::lock_guard guard(lock_);
    observers_.push_back(std::move(entry));
}

void NetworkStatusMonitor::deliver(NetworkStatus status) {
    std::vector<std::shared_ptr<Entry>> snapshot;
    {
        std::lock_guard guard(lock_);
        // An observer added during this round is not in the copy and first hears the next status.
        snapshot = observers_;
    }
    // The raw pointers stay valid because the snapshot owns the entries until the function ends.
    std::vector<const Entry*> cancelled;
    for (const auto& entry : snapshot) {
        if (entry->observer(status) == NetworkObserverAction::cancel) cancelled.push_back(entry.get());
    }
    if (cancelled.empty()) return;
    // Observers added meanwhile stay, after the ones that were there.
    std::lock_guard guard(lock_);
    // Removal goes by entry, not by position, because the list may have grown while the observers
    // ran.
    std::erase_if(observers_, [&](const auto& entry) {
        return std::find(cancelled.begin(), cancelled.end(), entry.get()) != cancelled.end();
    });
}

}  // namespace tresk
