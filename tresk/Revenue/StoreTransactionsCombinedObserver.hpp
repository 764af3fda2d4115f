#pragma once
// Starts and stops several transaction observers as one, in the order given. Its lock is held
// while the members start or stop, so concurrent calls run one after the other. Destroying it
// releases the members without stopping them.
#include <memory>
#include <vector>

#include "tresk/Main/HelperClasses/Protected.hpp"
#include "tresk/Revenue/StoreTransactionsObserving.hpp"

namespace tresk {

class StoreTransactionsCombinedObserver final : public StoreTransactionsObserving {
public:
    explicit StoreTransactionsCombinedObserver(const std::vector<std::shared_ptr<StoreTransactionsObserving>>& observers);

    /// True while any member is started.
    bool isStarted() const override;
    void start() override;
    void stop() override;

private:
    Protected<std::vector<std::shared_ptr<StoreTransactionsObserving>>> observers_;
};

}  // namespace tresk
