#pragma once
// Loading and saving of an entity store. None of these fails towards its caller.
#include <cstdint>
#include <map>
#include <string>

namespace tresk {

/// Thread: any (main thread, analytics queue); blocks the caller. Callback: none. Overlap: yes; saves do not.
class SavableStorage {
public:
    virtual ~SavableStorage() = default;
    /// Entity name to the size of its file in bytes (0 when there is none).
    virtual std::map<std::string, std::int64_t> sizesOnDiskInDedicatedDirectory() = 0;
    /// Removes leftover copies of entity files from the temporary folder.
    virtual void cleanupFilesInTmpDirectory() = 0;
    virtual void loadFromDisk() = 0;
    virtual void saveToDisk() = 0;
};

}  // namespace tresk
