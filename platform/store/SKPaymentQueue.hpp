#pragma once
// The default payment queue of the classic store. Observers are held weakly. Every delivery is
// asynchronous on the main queue, in the order the store made it, to the observers registered
// when it was made; an observer removed meanwhile is skipped, and the callbacks run outside the
// queue's lock, so an observer may remove itself, or be destroyed, inside its own callback.
// A new observer is first told of every unfinished transaction, as the platform does.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/store/SKPaymentTransactionObserver.hpp"

namespace platform::store {

class SKPaymentQueue {
public:
    static SKPaymentQueue& defaultQueue();

    void addTransactionObserver(const std::shared_ptr<SKPaymentTransactionObserver>& observer);
    /// By identity, so an observer can remove itself from its destructor.
    void removeTransactionObserver(const SKPaymentTransactionObserver* observer);
    std::size_t observerCount() const;

    /// The unfinished transactions, each in its latest state.
    std::vector<SKPaymentTransactionRef> transactions() const;
    void finishTransaction(const SKPaymentTransactionRef& transaction);

    // Store side (the driver): record and deliver.
    void deliverUpdatedTransactions(const std::vector<SKPaymentTransactionRef>& transactions);
    void deliverRevokedEntitlements(const std::vector<std::string>& productIdentifiers);
    void reset();

private:
    struct Registration {
        std::uint64_t serial;
        const SKPaymentTransactionObserver* identity;
        std::weak_ptr<SKPaymentTransactionObserver> observer;
    };
    std::vector<Registration> snapshot() const;
    std::shared_ptr<SKPaymentTransactionObserver> stillRegistered(const Registration& registration) const;
    template <typename Call>
    void deliver(std::vector<Registration> targets, Call call);

    mutable std::mutex mutex_;
    std::uint64_t nextSerial_ = 1;
    std::vector<Registration> observers_;
    std::vector<SKPaymentTransactionRef> unfinished_;
};

}  // namespace platform::store
