#pragma once
// The type-erased face of one entity type's storage, as the database's registry holds it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

class EntityJournal;

/// What reading one entity file or journal gave.
struct StoredFileReport {
    std::size_t loaded = 0;            ///< objects added to the storage
    std::size_t unreadableObjects = 0; ///< objects that did not decode (each costs only itself)
    /// Why the file, or part of it, could not be read: it is kept aside, never overwritten.
    std::optional<std::string> damage;
    /// The file was written by a newer release: nothing of it was loaded.
    bool newerVersion = false;
    /// The file was in the layout this library writes and was read a piece at a time, never
    /// held whole in memory.
    bool streamed = false;

    bool wholeFileRead() const { return !damage && unreadableObjects == 0 && !newerVersion; }
};

/// Thread: the database's loader or saver. Callback: none. Overlap: yes; the storage's queue serialises them.
class TypedStorageContainer {
public:
    virtual ~TypedStorageContainer() = default;
    virtual std::string entityName() const = 0;
    /// Entity types are saved in ascending rank: what others point at comes first.
    virtual int saveRank() const = 0;

    /// Decodes the entity file at `path` (migrating older versions) object by object and adds
    /// what decodes; fails, changing nothing, when the file cannot be read.
    virtual platform::foundation::Result<StoredFileReport> loadFile(const std::filesystem::path& path) = 0;
    /// Applies one journal's additions and removals in order; a line cut short by a kill is
    /// ignored.
    virtual StoredFileReport replayJournal(const platform::foundation::Data& bytes) = 0;
    /// From now on every change is recorded in `journal`.
    virtual void attachJournal(std::shared_ptr<EntityJournal> journal) = 0;
    /// Writes every stored object to `path` as a full entity file, streaming, replacing the old
    /// file only once the new one is complete; retires the journal files the snapshot covers.
    virtual platform::foundation::Status<> saveFile(const std::filesystem::path& path) = 0;
};

}  // namespace tresk
