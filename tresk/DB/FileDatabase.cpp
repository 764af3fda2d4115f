#include "tresk/DB/FileDatabase.hpp"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <vector>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"
#include "tresk/DB/EntityFileReader.hpp"

namespace tresk {

namespace fs = std::filesystem;
using platform::foundation::FileManager;

namespace {

std::string describe(const StoredFileReport& report) {
    std::string text = report.damage.value_or("");
    if (report.unreadableObjects && text.find("unreadable") == std::string::npos) {
        if (!text.empty()) text += "; ";
        text += std::to_string(report.unreadableObjects) + " unreadable objects";
    }
    return text;
}

}  // namespace

FileDatabase::FileDatabase(std::shared_ptr<StorageFileManaging> fileManager) : fileManager_(std::move(fileManager)) {}

FileDatabase::~FileDatabase() { journal_->flush(); }

void FileDatabase::setAside(const fs::path& file, const std::string& why) {
    // The time first, so that the names sort by when they were set aside.
    std::string suffix(1, '.');
    suffix += SharedDateFormatter::string(platform::foundation::Date::now());
    suffix += '.';
    suffix += why;
    fs::path aside = file;
    aside += suffix;
    if (auto moved = FileManager::moveItem(file, aside); !moved) {
        ovsLog("Could not set aside the unreadable " + file.filename().string() + ": " + moved.error().description,
               MessageLoggingLevel::error);
        return;
    }
    // Keep the newest few: their names sort by time.
    std::vector<fs::path> kept;
    const std::string prefix = file.filename().string() + ".";
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        if (name.size() > prefix.size() + 20 && name.compare(0, prefix.size(), prefix) == 0 && std::isdigit(name[prefix.size()]))
            kept.push_back(it->path());
    }
    std::sort(kept.begin(), kept.end());
    for (std::size_t i = 0; i + kSetAsideFilesKept < kept.size(); ++i) (void)FileManager::removeItem(kept[i]);
}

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
        } else if (FileManager::fileExists(*url)) {
            auto report = storage->loadFile(*url);
            if (!report) {
                filesKeptAsFound_.write([&name = name](auto& kept) { kept.insert(name); });
                ovsLog("Could not read the stored " + name + " file: " + report.error().description,
                       MessageLoggingLevel::warning);
            } else if (!report->wholeFileRead()) {
                ovsLog("The stored " + name + " file could not be read whole (" + describe(*report) + "): loaded " +
                           std::to_string(report->loaded) + " objects and kept the file aside",
                       MessageLoggingLevel::warning);
                setAside(*url, report->newerVersion ? "newer-version" : "damaged");
            }
        }
        const fs::path directory = url->parent_path();
        const auto journals = EntityJournal::filesOf(name, directory);
        for (const auto& journal : journals) {
            auto bytes = FileManager::readData(journal, EntityFileReader::kPadding);
            if (!bytes) {
                ovsLog("Could not read " + journal.filename().string() + ": " + bytes.error().description,
                       MessageLoggingLevel::warning);
                continue;
            }
            auto report = storage->replayJournal(*bytes);
            if (!report.wholeFileRead()) {
                ovsLog("Skipped part of " + journal.filename().string() + " (" + describe(report) + ") and kept it aside",
                       MessageLoggingLevel::warning);
                setAside(journal, "damaged");
            }
        }
        journal_->open(name, storage->saveRank(), directory, journals);
        storage->attachJournal(journal_);
    }
}

void FileDatabase::saveToDisk() {
    std::lock_guard guard(lock_);
    auto kept = filesKeptAsFound_.get();
    auto registry = storages();
    std::vector<std::shared_ptr<TypedStorageContainer>> ordered;
    for (auto& [name, storage] : registry) ordered.push_back(storage);
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a->saveRank() < b->saveRank(); });
    for (const auto& storage : ordered) {
        auto name = storage->entityName();
        if (kept.count(name)) continue;
        auto url = fileManager_->getFileURLFor(name);
        if (!url) continue;
        auto written = storage->saveFile(*url);
        if (!written) ovsLog(written.error().description, MessageLoggingLevel::error);
    }
}

void FileDatabase::requestSave() {
    if (saveWaiting_.exchange(true)) return;
    std::weak_ptr<FileDatabase> weak = weak_from_this();
    saveQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        self->saveWaiting_ = false;  // changes from now on ask for the next save
        self->saveToDisk();
    });
}

void FileDatabase::flushJournal() { journal_->flush(); }

void FileDatabase::waitForRequestedSaves() { saveQueue_->sync([] {}); }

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
