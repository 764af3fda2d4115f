#pragma once
// The write side of the transaction debug records, for the store manager.
#include "tresk/Revenue/Debug/AppStoreEventDebugRecordType.hpp"
#include "tresk/Revenue/Model/StorePaymentTransaction.hpp"

namespace tresk {

/// Thread: any (the revenue-tracking queue). Callback: none. Overlap: yes (locked).
class AppStoreEventDebugRecording {
public:
    virtual ~AppStoreEventDebugRecording() = default;
    /// Records the transaction as seen now at that step.
    virtual void saveTransaction(const StorePaymentTransaction& transaction, AppStoreEventDebugRecordType type) = 0;
};

}  // namespace tresk
