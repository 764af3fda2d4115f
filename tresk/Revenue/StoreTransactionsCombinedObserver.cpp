/*
 * Forwards each call to a list of observers fixed at construction, where null entries are dropped
 * so that the later loops can call members unchecked.
 */
#include "tresk/Revenue/StoreTransactionsCombinedObserver.hpp"

#include <algorithm>

namespace tresk {

StoreTransactionsCombinedObserver::StoreTransactionsCombinedObserver(
    const std::vector<std::shared_ptr<StoreTransactionsObserving>>& observers) {
    observers_.write([&](auto& list) {
        for (const auto& observer : observers)
            if (observer) list.push_back(observer);
    });
}

bool StoreTransactionsCombinedObserver::isStarted() const {
    // One started member is enough, and an empty list gives false.
    return observers_.read([](const auto& list) { return std::any_of(list.begin(), list.end(), [](const auto& o) { return o->isStarted(); }); });
}

void StoreTransactionsCombinedObserver::start() {
    // Members already started are called too, relying on them to ignore the repeat.
    observers_.read([](const auto& list) {
        for (const auto& observer : list) observer->start();
    });
}

void StoreTransactionsCombinedObserver::stop() {
    observers_.read([](const auto& list) {
        for (const auto& observer : list) observer->stop();
    });
}

}  // namespace tresk
