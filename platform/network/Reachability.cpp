/*
 * Filters a source's change reports down to real changes of the flags and delivers them on the
 * listener's queue. startListening stores the listener, subscribes and then checks once itself;
 * each report goes through sourceChanged, which compares a fresh reading with lastFlags_ and
 * queues the callback. The object must be owned by a shared_ptr, since deliveries reach it through
 * weak_from_this.
 */
#include "platform/network/Reachability.hpp"

namespace platform::network {

std::shared_ptr<Reachability> Reachability::makeWithAddress(const sockaddr_in& address,
                                                            std::shared_ptr<ReachabilitySource> source) {
    if (address.sin_family != AF_INET || address.sin_addr.s_addr != htonl(INADDR_ANY)) return nullptr;
    if (!source) source = ReachabilitySource::shared();
    if (!source) return nullptr;
    return std::make_shared<Reachability>(std::move(source));
}

Reachability::Reachability(std::shared_ptr<ReachabilitySource> source) : source_(std::move(source)) {}

Reachability::~Reachability() = default;

std::optional<ReachabilityFlags> Reachability::flags() const { return source_->currentFlags(); }

// If the first reading fails, lastFlags_ is empty and the next successful reading is reported as a
// change.
bool Reachability::startListening(dispatch::QueueRef queue, Callback callback) {
    if (!queue || !callback) return false;
    auto initial = source_->currentFlags();
    {
        std::lock_guard lock(mutex_);
        queue_ = std::move(queue);
        callback_ = std::make_shared<Callback>(std::move(callback));
        lastFlags_ = initial;
    }
    std::weak_ptr<Reachability> weak = weak_from_this();
    auto subscription = source_->addChangeHandler([weak] {
        if (auto self = weak.lock()) self->sourceChanged();
    });
    {
        std::lock_guard lock(mutex_);
        subscription_ = std::move(subscription);
    }
    // A change between the first reading and the subscription would otherwise go unreported.
    sourceChanged();
    return true;
}

void Reachability::stopListening() {
    // Declared outside the block so that the registration is released after the mutex is unlocked.
    std::shared_ptr<void> subscription;
    {
        std::lock_guard lock(mutex_);
        subscription = std::move(subscription_);
        callback_.reset();
        queue_.reset();
    }
}

// A failed reading leaves lastFlags_ alone, so the next good one is compared with the last known
// state. The source is read with mutex_ held, so its currentFlags() must not report a change
// synchronously: the handler would lock mutex_ again.
void Reachability::sourceChanged() {
    dispatch::QueueRef queue;
    std::shared_ptr<Callback> callback;
    std::optional<ReachabilityFlags> flags;
    {
        // Read under the lock so that two racing reports cannot leave an older state last.
        std::lock_guard lock(mutex_);
        flags = source_->currentFlags();
        if (!callback_ || !flags || flags == lastFlags_) return;
        lastFlags_ = flags;
        queue = queue_;
        callback = callback_;
    }
    std::weak_ptr<Reachability> weak = weak_from_this();
    queue->async([weak, callback, value = *flags] {
        auto self = weak.lock();
        if (!self) return;
        {
            std::lock_guard lock(self->mutex_);
            if (self->callback_ != callback) return;  // stopped or restarted meanwhile
        }
        (*callback)(value);
    });
}

}  // namespace platform::network
