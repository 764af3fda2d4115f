#pragma once
// The write side of the transaction debug records, for the store manager.
#include "tresk/Revenue/Debug/AppStoreEventDebugRecordType.hpp"
#include "tresk/Revenue/Model/StorePaymentTransaction.hpp"

namespace tresk {

class AppStoreEventDebugRecording {
public:
    virtual ~AppStoreEventDebugRecording() = default;
    /// Records the transaction as seen now at that step. Any thread.
    virtual void saveTransaction(const StorePaymentTransaction& transaction, AppStoreEventDebugRecordType type) = 0;
};

}  // namespace tresk
