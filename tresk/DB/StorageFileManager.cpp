/*
 * Works out where an entity's JSON file belongs and moves files from the old place to the new one.
 * Each path request goes through the directory helpers, which create missing folders first and
 * pass an error up instead of a path. No path is cached, so a folder deleted while the process
 * runs is created again at the next request. The only state kept is the flag that limits a
 * warning.
 */
#include "tresk/DB/StorageFileManager.hpp"

#include <string>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

using platform::foundation::FileManager;
using platform::foundation::Result;
using platform::foundation::Sandbox;
using platform::foundation::Status;
using Path = std::filesystem::path;

namespace {

std::string fileName(std::string_view entityName) { return std::string(entityName) + ".json"; }

}  // namespace

Result<Path> StorageFileManager::getApplicationSupportDirectory() {
    Path directory = Sandbox::applicationSupport();
    if (!FileManager::isDirectory(directory)) {
        auto created = FileManager::createDirectory(directory, true);
        if (!created) return created.error();
    }
    return directory;
}

Result<Path> StorageFileManager::getStorageDirectory() {
    auto support = getApplicationSupportDirectory();
    if (!support) return support.error();
    Path directory = *support / kStorageDirectoryName;
    if (!FileManager::fileExists(directory)) {
        auto created = FileManager::createDirectory(directory, true);
        if (!created) return created.error();
    }
    auto excluded = FileManager::setExcludedFromBackup(directory, true);
    // The exchange returns the earlier flag, so when several threads fail here just one logs, and
    // later failures on this manager stay silent. The path is returned either way.
    if (!excluded && !exclusionFailureLogged_.exchange(true))
        ovsLog("Could not exclude the storage folder from backup: " + excluded.error().description,
               MessageLoggingLevel::warning);
    return directory;
}

Result<Path> StorageFileManager::getFileURLFor(std::string_view entityName) {
    return getFileURLInStorageDirectoryFor(entityName);
}

Result<Path> StorageFileManager::getFileURLInRootOfApplicationSupportFor(std::string_view entityName) {
    auto support = getApplicationSupportDirectory();
    if (!support) return support.error();
    return *support / fileName(entityName);
}

Result<Path> StorageFileManager::getFileURLInStorageDirectoryFor(std::string_view entityName) {
    auto directory = getStorageDirectory();
    if (!directory) return directory.error();
    return *directory / fileName(entityName);
}

Status<> StorageFileManager::migrateStorageFileToDedicatedDirectoryIfNeededFor(std::string_view entityName) {
    auto legacy = getFileURLInRootOfApplicationSupportFor(entityName);
    // Nothing to move counts as success, so the call can be repeated: after a move the old file is
    // gone and it ends here.
    if (!legacy || !FileManager::fileExists(*legacy)) return platform::foundation::Unit{};
    // Resolving the target also creates the storage folder, which must exist before the move
    // below.
    auto target = getFileURLInStorageDirectoryFor(entityName);
    if (!target) return target.error();
    // The file in the storage folder is the newer one.
    if (FileManager::fileExists(*target)) return FileManager::removeItem(*legacy);
    return FileManager::moveItem(*legacy, *target);
}

}  // namespace tresk
