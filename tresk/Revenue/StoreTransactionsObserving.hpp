#pragma once
// A source of store transactions that its owner starts and stops; repeated calls are ignored.
namespace tresk {

/// Thread: any. Callback: none; transactions arrive later, on the store's threads. Overlap: yes.
class StoreTransactionsObserving {
public:
    virtual ~StoreTransactionsObserving() = default;
    virtual bool isStarted() const = 0;
    virtual void start() = 0;
    virtual void stop() = 0;
};

}  // namespace tresk
