#include "tresk/DB/FileDatabase.hpp"

#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

using platform::foundation::FileManager;

FileDatabase::FileDatabase(std::shared_ptr<StorageFileManaging> fileManager) : fileManager_(std::move(fileManager)) {}

void FileDatabase::loadFromDisk() {
    for (const auto& [name, storage] : storages()) {
        auto moved = fileManager_->migrateStorageFileToDedicatedDirectoryIfNeededFor(name);
        if (!moved)
            ovsLog("Could not move the stored " + name + " file from its old place: " + moved.error().description,
                   MessageLoggingLevel::warning);
        auto url = fileManager_->getFileURLFor(name);
        if (!url) {
            ovsLog("No folder for the stored " + name + " file: " + url.error().description, MessageLoggingLevel::warning);
            continue;
        }
        if (!moved && !FileManager::fileExists(*url)) {
            // The data is still in the old place; a file written here now would win over it later.
            filesKeptAsFound_.write([&name = name](auto& kept) { kept.insert(name); });
            continue;
        }
        auto bytes = FileManager::readData(*url);
        if (!bytes) {
            if (FileManager::fileExists(*url)) {
                filesKeptAsFound_.write([&name = name](auto& kept) { kept.insert(name); });
                ovsLog("Could not read the stored " + name + " file: " + bytes.error().description,
                       MessageLoggingLevel::warning);
            }
            continue;
        }
        auto loaded = storage->loadObjectsFrom(*bytes);
        if (!loaded)
            ovsLog("Skipped the stored " + name + " file: " + loaded.error().description, MessageLoggingLevel::warning);
    }
}

void FileDatabase::saveToDisk() {
    std::lock_guard guard(lock_);
    auto kept = filesKeptAsFound_.get();
    for (const auto& [name, storage] : storages()) {
        if (kept.count(name)) continue;
        auto url = fileManager_->getFileURLFor(name);
        if (!url) continue;
        auto data = storage->encodedData();
        if (!data) {
            ovsLog("Could not encode the stored " + name + " objects: " + data.error().description,
                   MessageLoggingLevel::error);
            continue;
        }
        auto written = FileManager::writeAtomically(*url, *data);
        if (!written) ovsLog(written.error().description, MessageLoggingLevel::error);
    }
}

std::map<std::string, std::int64_t> FileDatabase::sizesOnDiskInDedicatedDirectory() {
    std::map<std::string, std::int64_t> sizes;
    for (const auto& [name, storage] : storages()) {
        auto url = fileManager_->getFileURLFor(name);
        auto size = url ? FileManager::fileSize(*url) : platform::foundation::Result<std::uint64_t>(url.error());
        sizes[name] = size ? static_cast<std::int64_t>(*size) : 0;
    }
    return sizes;
}

void FileDatabase::cleanupFilesInTmpDirectory() {
    namespace fs = std::filesystem;
    auto registry = storages();
    auto isEntityFileCopy = [&](const std::string& fileName) {
        for (const auto& [name, storage] : registry) {
            std::string file = name + ".json";
            if (fileName == file || fileName.rfind(file + ".", 0) == 0) return true;
        }
        return false;
    };
    std::error_code ec;
    fs::recursive_directory_iterator it(platform::foundation::Sandbox::temporary(),
                                        fs::directory_options::skip_permission_denied, ec);
    if (ec) return;
    std::vector<fs::path> doomed;
    for (; it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        // Links are never followed or removed: what they point at is not ours.
        if (!it->is_regular_file(ec) || it->is_symlink(ec)) continue;
        if (isEntityFileCopy(it->path().filename().string())) doomed.push_back(it->path());
    }
    for (const auto& path : doomed) (void)FileManager::removeItem(path);
}

}  // namespace tresk
