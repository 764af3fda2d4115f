#pragma once
// The entity store the library uses: the in-memory database plus, for each entity type, one
// JSON file and the journal of what changed since that file was written (see EntityJournal).
// Full saves run under a lock of their own, so two saves never overlap, and write the entity
// types that others point at first (headers before events). Loading happens once, right after
// the storages are registered: each file, then its journals.
//
// Nothing the store cannot read is overwritten: such a file (an entity file or a journal) is
// moved aside under a name that says when and why ("Event.json.2026-12-27T20:42:02.123Z.damaged",
// "Event.journal.3.2026-12-27T20:42:02.123Z.damaged"), the newest few kept per entity type, and
// what could be read of it is loaded.
//
// One process owns the store's folder at a time: the load takes an exclusive lock on a file in
// it and holds it for the database's life. A process that cannot take it keeps its objects in
// memory only and never writes or deletes a file there (waiting for the lock could hold up the
// host for as long as the other process lives). Leftover temporary files of saves cut short are
// removed at load: the rename is what commits a save, so they are never the only copy.
#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/FileManager.hpp"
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
    /// The file in the store's folder whose lock says which process owns the folder.
    static constexpr const char* kLockFileName = ".lock";

    explicit FileDatabase(std::shared_ptr<StorageFileManaging> fileManager);
    /// Writes what the journal still holds: nothing stored is left in memory only.
    ~FileDatabase() override;

    std::map<std::string, std::int64_t> sizesOnDiskInDedicatedDirectory() override;
    /// Removes regular files in the temporary folder (at any depth) that are copies of an entity
    /// file: named "<entity>.json" or "<entity>.json.<anything>". Nothing else is touched.
    void cleanupFilesInTmpDirectory() override;
    void loadFromDisk() override;
    void saveToDisk() override;

    /// A full save of `entityNames` (every type when empty) on the database's own queue, joined
    /// to the one already waiting there when it has not started: the waiting one covers every
    /// change made before it starts. A type with no change since its last save is not rewritten.
    void requestSave(const std::set<std::string>& entityNames = {});
    /// Returns once every change made so far is on disk in the journals; false when some could
    /// not be written yet (they stay queued and are tried again), or when this process does not
    /// own the folder (they are in memory only).
    bool flushJournal();
    /// Returns once the full saves requested so far are done.
    void waitForRequestedSaves();
    /// The serial queue changes are submitted on: a requested save starts once what was
    /// submitted there before it has run, so that the changes (and the requests) of one moment
    /// share one save. Nothing on that queue may wait for the saves.
    void setChangesQueue(platform::dispatch::QueueRef queue);

    /// False when another process owns the store's folder: nothing is read or written there.
    bool ownsFolder() const { return !inMemoryOnly_.load(); }

private:
    /// Takes the folder's lock; false (logged) when another process holds it.
    bool lockFolder(const std::filesystem::path& directory);
    void removeLeftoverTemporaryFiles(const std::filesystem::path& directory);
    /// Replays the journals of `name`; true when there were any.
    bool replayJournals(const std::string& name, TypedStorageContainer& storage, const std::filesystem::path& directory);
    void setAside(const std::filesystem::path& file, const std::string& entityName, const std::string& why);
    void saveTypes(const std::set<std::string>& entityNames);

    std::shared_ptr<StorageFileManaging> fileManager_;
    platform::foundation::NSLock lock_;
    std::shared_ptr<EntityJournal> journal_ = EntityJournal::make();
    platform::dispatch::QueueRef saveQueue_ = platform::dispatch::DispatchQueue::make("FileDatabase: save");
    /// The types the save waiting on the queue covers (every type when empty); none waits when absent.
    Protected<std::optional<std::set<std::string>>> waitingSave_;
    platform::dispatch::QueueRef changesQueue_;
    std::optional<platform::foundation::FileManager::FileLock> folderLock_;
    std::filesystem::path lockedFolder_;  ///< the folder folderLock_ holds, as this process knows it
    std::atomic<bool> inMemoryOnly_{false};
    /// Entity types whose files this launch could not load because of the file system (a legacy
    /// file that could not be moved, a file that exists but cannot be read): saving them would
    /// replace data that was never read. Their changes still go to the journal.
    Protected<std::set<std::string>> filesKeptAsFound_;
};

}  // namespace tresk
