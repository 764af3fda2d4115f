/*
 * Maps a transaction's state to an event type and passes the event's name and parameters to the
 * sink, unless the state is on the ignore list. The list is read and replaced under one mutex.
 */
#include "tresk/Revenue/StoreEventsAnalyticsLogger.hpp"

#include "tresk/Revenue/StoreEvent.hpp"

namespace tresk {

StoreEventsAnalyticsLogger::StateSet StoreEventsAnalyticsLogger::ignoreList() const {
    std::lock_guard lock(mutex_);
    return ignoreList_;
}

void StoreEventsAnalyticsLogger::setIgnoreList(StateSet states) {
    std::lock_guard lock(mutex_);
    ignoreList_ = std::move(states);
}

void StoreEventsAnalyticsLogger::logTransaction(const StorePaymentTransactionRef& transaction, const StoreProduct& product,
                                                const std::function<void(bool)>& completion) {
    bool ignored;
    {
        // The lock covers the look-up alone. The mutex is not recursive, so a sink or completion
        // that called `setIgnoreList` under it would deadlock.
        std::lock_guard lock(mutex_);
        ignored = ignoreList_.contains(transaction->transactionState());
    }
    if (ignored) {
        if (completion) completion(false);
        return;
    }
    StoreEvent event{StoreEvent::EventType::forState(transaction->transactionState()), transaction, product};
    if (trackEvent_) trackEvent_(event.eventType.name(), event.analyticsContextData());
    if (completion) completion(true);
}

}  // namespace tresk
