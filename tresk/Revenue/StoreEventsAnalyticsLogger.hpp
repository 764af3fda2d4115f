#pragma once
// Turns transactions into revenue events for the facade's event path. States on the ignore
// list send nothing. Runs on the caller's thread (the revenue-tracking queue); the event sink
// and the completion run there, before `logTransaction` returns.
#include <functional>
#include <mutex>
#include <string>
#include <unordered_set>

#include "platform/foundation/Value.hpp"
#include "tresk/Revenue/StoreEventsLogger.hpp"

namespace tresk {

class StoreEventsAnalyticsLogger final : public StoreEventsLogger {
public:
    using TrackEvent = std::function<void(const std::string& name, const platform::foundation::Dictionary& parameters)>;
    using StateSet = std::unordered_set<TransactionState, TransactionState::Hash>;

    /// The ignore list starts empty.
    explicit StoreEventsAnalyticsLogger(TrackEvent trackEvent) : trackEvent_(std::move(trackEvent)) {}

    StateSet ignoreList() const;
    void setIgnoreList(StateSet states);

    void logTransaction(const StorePaymentTransactionRef& transaction, const StoreProduct& product,
                        const std::function<void(bool)>& completion) override;

private:
    mutable std::mutex mutex_;  // the facade sets the list on its thread, the manager reads it on its queue
    StateSet ignoreList_;
    const TrackEvent trackEvent_;
};

}  // namespace tresk
