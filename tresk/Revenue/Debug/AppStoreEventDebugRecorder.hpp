#pragma once
// Keeps, in memory, a record of every transaction the store manager sees, filed by the step at
// which it was seen, for inspection on the device. Dates read in UTC with milliseconds
// ("2024-05-01 12:34:56.789 UTC") whatever the device's zone and locale. Records only grow;
// dropping the recorder drops them. Saving and reading may happen on any thread.
#include "platform/foundation/DateFormatter.hpp"
#include "tresk/Main/HelperClasses/Protected.hpp"
#include "tresk/Revenue/Debug/AppStoreEventDebugRecording.hpp"
#include "tresk/Revenue/Debug/AppStoreEventDebugRecordsProvider.hpp"

namespace tresk {

class AppStoreEventDebugRecorder final : public AppStoreEventDebugRecordsProvider, public AppStoreEventDebugRecording {
public:
    AppStoreEventDebugRecorder();

    void saveTransaction(const StorePaymentTransaction& transaction, AppStoreEventDebugRecordType type) override;
    AppStoreEventDebugRecords allDebugRecords() const override;

    const platform::foundation::DateFormatter& dateFormatter() const { return dateFormatter_; }

private:
    Protected<AppStoreEventDebugRecords> records_;
    platform::foundation::DateFormatter dateFormatter_;
};

}  // namespace tresk
