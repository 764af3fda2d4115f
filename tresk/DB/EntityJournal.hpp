#pragma once
// The append-only journals of the entity files: what changed in each entity type's storage since
// the last full save, so that a kill between two full saves loses nothing.
//
// Each entity type has numbered journal files beside its entity file ("Event.journal.7"): a
// line "+{object}" for every addition and "-UUID" for every removal. A full save starts a new
// number when it takes its snapshot and, once the entity file is in place, deletes the files it
// covers. Replaying a journal over a file that already holds part of it gives the same objects
// (an addition replaces the object with its id, a removal of an absent id does nothing), so a
// kill at any point between the two steps is harmless.
//
// Threads: `record` is called by the storages on their own queues and never blocks on the disk;
// the records are written on the journal's queue ("FileDatabase: journal"), one write per entity
// type for a run of changes, headers before events, and made durable (fdatasync) within about
// 100 ms of being written.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/UUID.hpp"
#include "tresk/DB/Protocols/Savable.hpp"

namespace tresk {

class EntityJournal : public std::enable_shared_from_this<EntityJournal> {
public:
    static std::shared_ptr<EntityJournal> make();

    /// Starts journalling `entityName` in `directory`, after its `existing` journal files (as
    /// `filesOf` lists them) were replayed: new records go to a file numbered above all of them.
    /// `saveRank` orders the writes.
    void open(const std::string& entityName, int saveRank, const std::filesystem::path& directory,
              const std::vector<std::filesystem::path>& existing);

    /// Queues an addition (the object is encoded when written) or a removal.
    void recordAddition(const std::string& entityName, std::shared_ptr<const Savable> object);
    void recordRemoval(const std::string& entityName, const platform::foundation::UUID& id);

    /// Called with the storage's snapshot taken: later records go to a new file. Returns the
    /// number of the last file the snapshot covers.
    std::uint64_t startNewFile(const std::string& entityName);
    /// After the full save of `entityName` is in place: deletes the journal files up to `covered`
    /// (on the journal's queue, after the records already queued for them).
    void retireFilesUpTo(const std::string& entityName, std::uint64_t covered);

    /// Writes and syncs everything recorded so far; returns when it is on disk.
    void flush();

    /// The journal files of `entityName` in `directory`, oldest first.
    static std::vector<std::filesystem::path> filesOf(const std::string& entityName, const std::filesystem::path& directory);

private:
    struct Change {
        std::uint64_t file;
        std::shared_ptr<const Savable> added;  ///< null for a removal
        platform::foundation::UUID removed{platform::foundation::UUID::Bytes{}};  // not a fresh random id
    };
    struct Entity {
        std::string name;
        int saveRank = 0;
        std::filesystem::path directory;
        std::uint64_t currentFile = 1;
        std::vector<Change> pending;
        // Touched on the journal's queue only.
        std::map<std::uint64_t, platform::foundation::FileManager::AppendFile> open;  // by file number
        bool unsynced = false;
    };

    EntityJournal();
    void record(const std::string& entityName, Change change);
    void writePending();
    static void appendLine(std::string& text, const Change& change);
    platform::foundation::FileManager::AppendFile* openFile(Entity& entity, std::uint64_t file);
    void syncIfDue();
    void syncNow();
    void logFailureOnce(const std::string& description);

    platform::dispatch::QueueRef queue_;
    std::mutex mutex_;  // guards everything but the open files, which only the queue touches
    std::map<std::string, Entity> entities_;
    bool writeQueued_ = false;
    bool syncQueued_ = false;
    // Touched on the journal's queue only.
    std::chrono::steady_clock::time_point lastSync_{};
    bool failureLogged_ = false;
};

}  // namespace tresk
