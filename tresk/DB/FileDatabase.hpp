#pragma once
// The entity store the library uses: the in-memory database plus, for each entity type, one
// JSON file and the journal of what changed since that file was written (see EntityJournal).
// Full saves run under a lock of their own, so two saves never overlap, and write the entity
// types that others point at first (headers before events). Loading happens once, right after
// the storages are registered: each file, then its journals.
//
// Nothing the store cannot read is overwritten: such a file is moved aside under a name that
// says when and why ("Event.json.2026-12-27T20:42:02.123Z.damaged"), a few kept per entity type,
// and what could be read of it is loaded.
#include <atomic>
#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/NSLock.hpp"
#include "tresk/DB/EntityJournal.hpp"
#include "tresk/DB/InMemoryDatabase.hpp"
#include "tresk/DB/Protocols/SavableStorage.hpp"
#include "tresk/DB/Protocols/StorageFileManaging.hpp"
#include "tresk/Main/HelperClasses/Protected.hpp"

namespace tresk {

class FileDatabase final : public InMemoryDatabase,
                           public SavableStorage,
                           public std::enable_shared_from_this<FileDatabase> {
public:
    /// How many set-aside files are kept per entity type; older ones are deleted.
    static constexpr std::size_t kSetAsideFilesKept = 3;

    explicit FileDatabase(std::shared_ptr<StorageFileManaging> fileManager);
    /// Writes what the journal still holds: nothing stored is left in memory only.
    ~FileDatabase() override;

    std::map<std::string, std::int64_t> sizesOnDiskInDedicatedDirectory() override;
    /// Removes regular files in the temporary folder (at any depth) that are copies of an entity
    /// file: named "<entity>.json" or "<entity>.json.<anything>". Nothing else is touched.
    void cleanupFilesInTmpDirectory() override;
    void loadFromDisk() override;
    void saveToDisk() override;

    /// A full save on the database's own queue, unless one is already waiting there that has not
    /// started: the waiting one covers every change made before it starts.
    void requestSave();
    /// Returns once every change made so far is on disk in the journals (or the entity files).
    void flushJournal();
    /// Returns once the full saves requested so far are done.
    void waitForRequestedSaves();

private:
    void setAside(const std::filesystem::path& file, const std::string& why);

    std::shared_ptr<StorageFileManaging> fileManager_;
    platform::foundation::NSLock lock_;
    std::shared_ptr<EntityJournal> journal_ = EntityJournal::make();
    platform::dispatch::QueueRef saveQueue_ = platform::dispatch::DispatchQueue::make("FileDatabase: save");
    std::atomic<bool> saveWaiting_{false};
    /// Entity types whose files this launch could not load because of the file system (a legacy
    /// file that could not be moved, a file that exists but cannot be read): saving them would
    /// replace data that was never read. Their changes still go to the journal.
    Protected<std::set<std::string>> filesKeptAsFound_;
};

}  // namespace tresk
