#include "tresk/Revenue/Debug/AppStoreEventDebugRecorder.hpp"

namespace tresk {

using namespace platform::foundation;

AppStoreEventDebugRecorder::AppStoreEventDebugRecorder() {
    dateFormatter_.setDateFormat("yyyy-MM-dd HH:mm:ss.SSS 'UTC'");
    dateFormatter_.setLocale(Locale("en_US_POSIX"));
    // Should the zone be unknown, the formatter keeps its default zone.
    if (auto utc = timeZoneWithIdentifier("UTC")) dateFormatter_.setTimeZone(*utc);
}

void AppStoreEventDebugRecorder::saveTransaction(const StorePaymentTransaction& transaction, AppStoreEventDebugRecordType type) {
    // Built outside the lock; the lock only guards the append.
    auto record = AppStoreEventDebugRecord::make(transaction, Date::now(), dateFormatter_);
    records_.write([&](AppStoreEventDebugRecords& records) { records[type].push_back(std::move(record)); });
}

AppStoreEventDebugRecords AppStoreEventDebugRecorder::allDebugRecords() const { return records_.get(); }

}  // namespace tresk
