#pragma once
// Entity files live in "tresk-analytics" under Application Support, a folder kept out of
// backups. Earlier releases kept them in the root of Application Support.
#include <atomic>
#include <filesystem>
#include <string_view>

#include "tresk/DB/Protocols/StorageFileManaging.hpp"

namespace tresk {

class StorageFileManager final : public StorageFileManaging {
public:
    static constexpr const char* kStorageDirectoryName = "tresk-analytics";

    platform::foundation::Result<std::filesystem::path> getFileURLFor(std::string_view entityName) override;
    platform::foundation::Status<> migrateStorageFileToDedicatedDirectoryIfNeededFor(std::string_view entityName) override;

    platform::foundation::Result<std::filesystem::path> getFileURLInRootOfApplicationSupportFor(std::string_view entityName);
    platform::foundation::Result<std::filesystem::path> getFileURLInStorageDirectoryFor(std::string_view entityName);

private:
    platform::foundation::Result<std::filesystem::path> getApplicationSupportDirectory();
    /// Creates the folder when missing and marks it as excluded from backup. The exclusion is
    /// best effort: a file system without extended attributes still keeps the files.
    platform::foundation::Result<std::filesystem::path> getStorageDirectory();

    std::atomic<bool> exclusionFailureLogged_{false};
};

}  // namespace tresk
