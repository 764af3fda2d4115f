#include "platform/store/SKPaymentQueue.hpp"

#include <algorithm>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::store {
namespace {

const testing::ResetHook resetQueue([] { SKPaymentQueue::defaultQueue().reset(); });

bool samePurchase(const SKPaymentTransactionRef& a, const SKPaymentTransactionRef& b) {
    if (a->queueSerial() != 0 || b->queueSerial() != 0) return a->queueSerial() == b->queueSerial();
    return a == b;
}

}  // namespace

SKPaymentQueue& SKPaymentQueue::defaultQueue() {
    // Never destroyed: deliveries queued on the main queue may still reach it at exit.
    static auto* queue = new SKPaymentQueue;
    return *queue;
}

void SKPaymentQueue::addTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer) {
    if (!observer) return;
    std::lock_guard lock(mutex_);
    for (const auto& r : observers_)
        if (r.identity == observer.get()) return;
    Registration added{nextSerial_++, observer.get(), observer};
    observers_.push_back(added);
    if (unfinished_.empty()) return;
    // Queued under the lock, so the replay reaches the main queue ahead of any later update.
    deliver({added}, [pending = unfinished_](SKPaymentTransactionObserver& o, SKPaymentQueue& q) {
        o.paymentQueueUpdatedTransactions(q, pending);
    });
}

void SKPaymentQueue::removeTransactionObserver(const SKPaymentTransactionObserver* observer) {
    std::lock_guard lock(mutex_);
    std::erase_if(observers_, [observer](const Registration& r) { return r.identity == observer; });
}

std::size_t SKPaymentQueue::observerCount() const {
    std::lock_guard lock(mutex_);
    return observers_.size();
}

std::vector<SKPaymentTransactionRef> SKPaymentQueue::transactions() const {
    std::lock_guard lock(mutex_);
    return unfinished_;
}

void SKPaymentQueue::finishTransaction(const SKPaymentTransactionRef& transaction) {
    if (!transaction) return;
    std::lock_guard lock(mutex_);
    std::erase_if(unfinished_, [&](const SKPaymentTransactionRef& t) { return samePurchase(t, transaction); });
}

void SKPaymentQueue::deliverUpdatedTransactions(const std::vector<SKPaymentTransactionRef>& transactions) {
    std::lock_guard lock(mutex_);
    for (const auto& t : transactions) {
        if (!t) continue;
        auto found = std::find_if(unfinished_.begin(), unfinished_.end(), [&](const auto& u) { return samePurchase(u, t); });
        if (found != unfinished_.end()) *found = t;
        else unfinished_.push_back(t);
    }
    // Queued under the lock: updates from different threads reach every observer in the order
    // the queue took them, and an observer added meanwhile gets its replay first.
    deliver(observers_,
            [transactions](SKPaymentTransactionObserver& o, SKPaymentQueue& q) { o.paymentQueueUpdatedTransactions(q, transactions); });
}

void SKPaymentQueue::deliverRevokedEntitlements(const std::vector<std::string>& productIdentifiers) {
    deliver(snapshot(), [productIdentifiers](SKPaymentTransactionObserver& o, SKPaymentQueue& q) {
        o.paymentQueueDidRevokeEntitlements(q, productIdentifiers);
    });
}

void SKPaymentQueue::reset() {
    std::lock_guard lock(mutex_);
    observers_.clear();
    unfinished_.clear();
}

std::vector<SKPaymentQueue::Registration> SKPaymentQueue::snapshot() const {
    std::lock_guard lock(mutex_);
    return observers_;
}

std::shared_ptr<SKPaymentTransactionObserver> SKPaymentQueue::stillRegistered(const Registration& registration) const {
    std::lock_guard lock(mutex_);
    bool registered = std::any_of(observers_.begin(), observers_.end(),
                                  [&](const Registration& r) { return r.serial == registration.serial; });
    return registered ? registration.observer.lock() : nullptr;
}

template <typename Call>
void SKPaymentQueue::deliver(std::vector<Registration> targets, Call call) {
    if (targets.empty()) return;
    dispatch::DispatchQueue::main()->async([this, targets = std::move(targets), call = std::move(call)] {
        for (const auto& registration : targets) {
            // Held strongly for the call, so an observer dropped by its owner inside its own
            // callback is destroyed only after the callback returns.
            auto observer = stillRegistered(registration);
            if (observer) call(*observer, *this);
        }
    });
}

}  // namespace platform::store
