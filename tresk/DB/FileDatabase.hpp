#pragma once
// The entity store the library uses: the in-memory database plus one JSON file per entity type.
// Saves run under a lock of their own, so two saves never overlap; loading happens once, right
// after the storages are registered.
#include <memory>
#include <set>
#include <string>

#include "platform/foundation/NSLock.hpp"
#include "tresk/DB/InMemoryDatabase.hpp"
#include "tresk/DB/Protocols/SavableStorage.hpp"
#include "tresk/DB/Protocols/StorageFileManaging.hpp"
#include "tresk/Main/HelperClasses/Protected.hpp"

namespace tresk {

class FileDatabase final : public InMemoryDatabase, public SavableStorage {
public:
    explicit FileDatabase(std::shared_ptr<StorageFileManaging> fileManager);

    std::map<std::string, std::int64_t> sizesOnDiskInDedicatedDirectory() override;
    /// Removes regular files in the temporary folder (at any depth) that are copies of an entity
    /// file: named "<entity>.json" or "<entity>.json.<anything>". Nothing else is touched.
    void cleanupFilesInTmpDirectory() override;
    /// Files that cannot be read, decoded or migrated leave their entity type empty (logged at
    /// warning); such a file is replaced at the next save.
    void loadFromDisk() override;
    void saveToDisk() override;

private:
    std::shared_ptr<StorageFileManaging> fileManager_;
    platform::foundation::NSLock lock_;
    /// Entity types whose files this launch could not load because of the file system (a legacy
    /// file that could not be moved, a file that exists but cannot be read): saving them would
    /// replace data that was never read.
    Protected<std::set<std::string>> filesKeptAsFound_;
};

}  // namespace tresk
