#pragma once
// The read side of the transaction debug records, for the revenue debug screen.
#include <map>
#include <vector>

#include "tresk/Revenue/Debug/AppStoreEventDebugRecord.hpp"
#include "tresk/Revenue/Debug/AppStoreEventDebugRecordType.hpp"

namespace tresk {

using AppStoreEventDebugRecords = std::map<AppStoreEventDebugRecordType, std::vector<AppStoreEventDebugRecord>>;

/// Thread: any (the main thread's debug screen). Callback: none. Overlap: yes (locked).
class AppStoreEventDebugRecordsProvider {
public:
    virtual ~AppStoreEventDebugRecordsProvider() = default;
    /// A copy; a type has an entry once a record of it was saved.
    virtual AppStoreEventDebugRecords allDebugRecords() const = 0;
};

}  // namespace tresk
