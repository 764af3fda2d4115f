#pragma once
// Where entity files live, and the move of files left by earlier releases into that place.
#include <filesystem>
#include <string_view>

#include "platform/foundation/Result.hpp"

namespace tresk {

/// Thread: the database's loader or saver (any); blocks the caller. Callback: none. Overlap: yes.
class StorageFileManaging {
public:
    virtual ~StorageFileManaging() = default;
    /// The entity's file in the storage folder (resolving, and if needed creating, the folder).
    virtual platform::foundation::Result<std::filesystem::path> getFileURLFor(std::string_view entityName) = 0;
    /// Moves the entity's file from the root of Application Support into the storage folder, or
    /// deletes it there when the storage folder already holds that entity's file.
    virtual platform::foundation::Status<> migrateStorageFileToDedicatedDirectoryIfNeededFor(std::string_view entityName) = 0;
};

}  // namespace tresk
