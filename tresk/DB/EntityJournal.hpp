#pragma once
// The append-only journals of the entity files: what changed in each entity type's storage since
// the last full save, so that a kill between two full saves loses nothing.
//
// Each entity type has numbered journal files beside its entity file ("Event.journal.7"), laid
// out as EntityJournalFormat says. A full save starts a new number when it takes its snapshot
// and, once the entity file is in place, deletes the files it covers. Replaying a journal over a
// file that already holds part of it gives the same objects (an addition replaces the object
// with its id, a removal of an absent id does nothing), so a kill at any point between the two
// steps is harmless.
//
// A write that fails (a full disk) keeps its records queued: they are written with the next
// change, or by a retry on a timer that backs off, whichever comes first; a full save that
// covers them drops them. A type whose journal outgrows max(4 MiB, its entity file) asks for a
// full save through the compaction handler.
//
// Threads: `record` is called by the storages on their own queues and never blocks on the disk;
// the records are written on the journal's queue ("FileDatabase: journal"), one write per entity
// type for a run of changes, headers before events, and made durable (fdatasync, headers first)
// within about 100 ms of being written.
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/UUID.hpp"
#include "tresk/DB/Protocols/Savable.hpp"

namespace tresk {

class EntityJournal : public std::enable_shared_from_this<EntityJournal> {
public:
    /// A journal passes max(this, its entity file's size) before it asks to be folded into a full save.
    static constexpr std::uint64_t kCompactionFloorBytes = 4 * 1024 * 1024;
    /// Called on the journal's queue with the entity type whose journal outgrew its bound.
    using CompactionHandler = std::function<void(const std::string& entityName)>;

    static std::shared_ptr<EntityJournal> make();
    void setCompactionHandler(CompactionHandler compaction);

    /// Starts journalling `entityName` in `directory`, after its `existing` journal files (as
    /// `filesOf` lists them) were replayed: new records go to a file numbered above all of them.
    /// `saveRank` orders the writes and syncs. Files in `keep` are never deleted by a save.
    void open(const std::string& entityName, int saveRank, const std::filesystem::path& directory,
              const std::vector<std::filesystem::path>& existing, const std::set<std::filesystem::path>& keep = {});
    /// The size of the entity file the journal sits beside, which bounds the journal.
    void setEntityFileSize(const std::string& entityName, std::uint64_t bytes);

    /// Queues an addition (the object is encoded when written) or a removal.
    void recordAddition(const std::string& entityName, std::shared_ptr<const Savable> object);
    void recordRemoval(const std::string& entityName, const platform::foundation::UUID& id);
    /// Additions stored together, queued in one step.
    template <typename Object>
    void recordAdditions(const std::string& entityName, const std::vector<std::shared_ptr<Object>>& objects) {
        {
            std::lock_guard lock(mutex_);
            auto it = entities_.find(entityName);
            if (it == entities_.end() || objects.empty()) return;
            for (const auto& object : objects) it->second.pending.push_back(Change{it->second.currentFile, object});
            if (writeQueued_) return;
            writeQueued_ = true;
        }
        queueWrite();
    }

    /// Called with the storage's snapshot taken: later records go to a new file. Returns the
    /// number of the last file the snapshot covers.
    std::uint64_t startNewFile(const std::string& entityName);
    /// After the full save of `entityName` is in place: deletes the journal files up to `covered`
    /// and drops the records for them that still wait to be written (on the journal's queue,
    /// after the records already queued for them).
    void retireFilesUpTo(const std::string& entityName, std::uint64_t covered);

    /// Writes and syncs everything recorded so far; true when it is all on disk.
    bool flush();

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
        std::deque<Change> pending;  ///< not written yet, oldest first
        std::set<std::filesystem::path> keep;
        // Touched on the journal's queue only.
        std::map<std::uint64_t, platform::foundation::FileManager::AppendFile> open;  // by file number
        std::map<std::uint64_t, std::uint64_t> bytes;  ///< journal bytes on disk, by file number
        std::uint64_t entityFileBytes = 0;
        std::uint64_t compactionAskedAt = 0;  ///< the file number when a save was last asked for
        bool unsynced = false;
    };

    EntityJournal();
    void record(const std::string& entityName, Change change);
    void queueWrite();
    /// True when nothing is left waiting.
    bool writePending();
    /// False when the write failed; the changes from `from` on are then still to be written.
    bool writeEntity(Entity& entity, std::deque<Change>& changes, std::size_t& from);
    static void appendRecord(std::string& text, const Change& change);
    platform::foundation::FileManager::AppendFile* openFile(Entity& entity, std::uint64_t file, std::string& failure);
    void askForCompactionIfDue(Entity& entity);
    void syncIfDue();
    bool syncNow();
    std::vector<Entity*> entitiesInSaveOrder();
    void noteFailure(const std::string& description);
    void noteSuccess();

    platform::dispatch::QueueRef queue_;
    std::mutex mutex_;  // guards everything but the open files, which only the queue touches
    CompactionHandler compaction_;
    std::map<std::string, Entity> entities_;
    bool writeQueued_ = false;
    bool syncQueued_ = false;
    // Touched on the journal's queue only.
    std::chrono::steady_clock::time_point lastSync_{};
    bool failing_ = false;
    bool retryQueued_ = false;
    double retryDelay_ = 0;
};

}  // namespace tresk
