/*
 * Loads every registered entity type from its JSON file and journals, then writes changes back
 * through full saves that never overlap. The load takes the folder lock first, replays a type's
 * journals over what its file gave, and attaches the journal to the storage last; types that had
 * journals are then queued for a save. A save request made while another still waits is merged
 * into it. Two pieces of state hold writes back: the in-memory flag, set when the folder lock
 * cannot be taken, and the set of types whose files were left as found.
 */
#include "tresk/DB/FileDatabase.hpp"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <vector>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"
#include "tresk/Main/AnalyticsSenders/SenderDefaults.hpp"

namespace tresk {

namespace fs = std::filesystem;
using platform::foundation::FileManager;

namespace {

// The folders whose store this process holds. A store let go of while its last save still runs
// keeps its folder until that save ends; a store made again over the same folder in this process
// (the library set up anew) waits for that instead of finding the folder taken.
class HeldFolders {
public:
    // The condition is tested before any waiting, so a free folder costs nothing. False means the
    // folder was still held when the patience ran out.
    bool waitUntilFree(const fs::path& folder, std::chrono::milliseconds patience) {
        std::unique_lock lock(mutex_);
        return released_.wait_for(lock, patience, [&] { return !held_.count(folder); });
    }
    void hold(const fs::path& folder) {
        std::lock_guard lock(mutex_);
        held_.insert(folder);
    }
    void release(const fs::path& folder) {
        {
            std::lock_guard lock(mutex_);
            held_.erase(folder);
        }
        // Waiters may be waiting for different folders, so all are woken and each tests its own.
        // The mutex is let go first, so that they do not wake only to block on it.
        released_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::set<fs::path> held_;
};

HeldFolders& heldFolders() {
    // Never destroyed: a store's last save may end on its queue while the process exits.
    static auto* folders = new HeldFolders;
    return *folders;
}

// As long as termination waits for an upload: a save outlasting that is not about to end.
constexpr std::chrono::milliseconds kWaitForOwnEarlierStore{static_cast<long>(SenderDefaults::kTerminationWaitSeconds * 1000)};

// Joins the damage text and the count: "cut short" with 2 unreadable objects gives "cut short; 2
// unreadable objects". A text that already says "unreadable", as a journal's "2 unreadable lines"
// does, is left alone so the count is not given twice.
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

FileDatabase::~FileDatabase() {
    // The order matters: the journal is written while the folder is still ours, then the file lock
    // goes, and only then is the folder reported free. Releasing it earlier would let a waiting
    // store in this process try the lock while it is still taken.
    journal_->flush();
    folderLock_.reset();
    // The path is empty when the lock was never obtained; releasing then could free a folder that
    // another store holds.
    if (!lockedFolder_.empty()) heldFolders().release(lockedFolder_);
}

bool FileDatabase::lockFolder(const fs::path& directory) {
    // Normalized so that "a/./b" and "a/b" are one key in the set of held folders. This works on
    // the text alone and does not resolve links.
    const fs::path folder = directory.lexically_normal();
    (void)heldFolders().waitUntilFree(folder, kWaitForOwnEarlierStore);
    // Tried even when the wait timed out: the file lock, not the set of held folders, decides who
    // owns the folder.
    auto lock = FileManager::lockExclusively(directory / kLockFileName);
    if (lock) {
        folderLock_.emplace(std::move(lock.value()));
        lockedFolder_ = folder;
        heldFolders().hold(folder);
        return true;
    }
    // From here on saves and save requests return at once, and flushJournal() reports false.
    inMemoryOnly_ = true;
    ovsLog("The store's folder " + directory.string() +
               " is in use by another process of this app (" + lock.error().description +
               "): this process keeps its events in memory only and writes nothing there",
           MessageLoggingLevel::error);
    return false;
}

void FileDatabase::removeLeftoverTemporaryFiles(const fs::path& directory) {
    auto registry = storages();
    // Paths are collected first and deleted after the walk, because a directory iterator need not
    // give a consistent view of a folder that changes under it.
    std::vector<fs::path> doomed;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        const auto fileName = it->path().filename().string();
        for (const auto& [name, storage] : registry) {
            if (fileName.rfind(FileManager::atomicWriteTemporaryPrefix(directory / (name + ".json")), 0) == 0)
                doomed.push_back(it->path());
        }
    }
    for (const auto& path : doomed) (void)FileManager::removeItem(path);
}

void FileDatabase::setAside(const fs::path& file, const std::string& entityName, const std::string& why) {
    // The time after the file's own name, so that the names of one file sort by when.
    std::string suffix(1, '.');
    suffix += SharedDateFormatter::string(platform::foundation::Date::now());
    suffix += '.';
    suffix += why;
    fs::path aside = file;
    aside += suffix;
    // When the move fails the file stays under its own name and no older copies are pruned.
    if (auto moved = FileManager::moveItem(file, aside); !moved) {
        ovsLog("Could not set aside the unreadable " + file.filename().string() + ": " + moved.error().description,
               MessageLoggingLevel::error);
        return;
    }
    // Keep the newest few of the type, entity files and journals alike, by the time in their names.
    const std::string filePrefix = entityName + ".json.";
    const std::string journalPrefix = entityName + ".journal.";
    std::vector<std::pair<std::string, fs::path>> kept;  // (time, path)
    std::error_code ec;
    for (fs::directory_iterator it(file.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
        auto name = it->path().filename().string();
        std::size_t timeAt = std::string::npos;
        if (name.rfind(filePrefix, 0) == 0) {
            timeAt = filePrefix.size();
        } else if (name.rfind(journalPrefix, 0) == 0) {
            // In "Event.journal.3.2026-12-27T20:42:02.123Z.damaged" the prefix is 14 characters
            // long, the dot after the number is at 15, and the time starts at 16. A journal still
            // in use, "Event.journal.3", has no such dot and is passed over.
            timeAt = name.find('.', journalPrefix.size());  // after the journal's number
            if (timeAt != std::string::npos) ++timeAt;
        }
        // Only names with a digit where the time should start and more than 20 characters from
        // there on count as set aside; other files are never pruned.
        if (timeAt == std::string::npos || name.size() <= timeAt + 20 || !std::isdigit(name[timeAt])) continue;
        kept.emplace_back(name.substr(timeAt), it->path());
    }
    // The times are written from year down to milliseconds, so text order is time order and the
    // oldest come first.
    std::sort(kept.begin(), kept.end());
    // With 5 files and 3 to keep, indexes 0 and 1 are removed. The sum on the left avoids
    // subtracting from an unsigned size, which would wrap around with fewer than 3 files.
    for (std::size_t i = 0; i + kSetAsideFilesKept < kept.size(); ++i) (void)FileManager::removeItem(kept[i].second);
}

bool FileDatabase::replayJournals(const std::string& name, TypedStorageContainer& storage, const fs::path& directory) {
    const auto journals = EntityJournal::filesOf(name, directory);
    std::set<fs::path> keep;
    for (const auto& journal : journals) {
        auto report = storage.replayJournal(journal);
        std::string why;
        if (!report) {
            ovsLog("Could not read " + journal.filename().string() + ": " + report.error().description + "; kept it aside",
                   MessageLoggingLevel::warning);
            why = "unreadable";
        } else if (!report->wholeFileRead()) {
            ovsLog("Skipped part of " + journal.filename().string() + " (" + describe(*report) + ") and kept it aside",
                   MessageLoggingLevel::warning);
            why = report->newerVersion ? "newer-version" : "damaged";
        } else {
            continue;
        }
        setAside(journal, name, why);
        // Never deleted unreplayed, even when it could not be moved either.
        if (FileManager::fileExists(journal)) keep.insert(journal);
    }
    // The folder is listed again because journals set aside above have left it. The call is made
    // even when there were no journals.
    journal_->open(name, storage.saveRank(), directory, EntityJournal::filesOf(name, directory), keep);
    // Judged by the first listing, so a journal that was moved aside still leads to a save of
    // whatever it gave.
    return !journals.empty();
}

void FileDatabase::loadFromDisk() {
    auto registry = storages();
    if (registry.empty()) return;
    // The parent folder of the first type's file, in name order, is the one that gets locked and
    // swept for leftovers.
    auto first = fileManager_->getFileURLFor(registry.begin()->first);
    if (!first) {
        ovsLog("No folder for the stored files: " + first.error().description, MessageLoggingLevel::warning);
        return;
    }
    const fs::path directory = first->parent_path();
    if (!lockFolder(directory)) return;
    removeLeftoverTemporaryFiles(directory);
    // The journal asks for the save that folds an outgrown journal into its entity file.
    std::weak_ptr<FileDatabase> weak = weak_from_this();
    // The database owns the journal and the journal keeps this handler, so a strong pointer here
    // would form a cycle and neither would be destroyed.
    journal_->setCompactionHandler([weak](const std::string& entityName) {
        if (auto self = weak.lock()) self->requestSave({entityName});
    });
    std::set<std::string> replayed;
    for (const auto& [name, storage] : registry) {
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
                // Unlike the types kept as found, this one stays open to saving: what was read is
                // in memory, and the next save writes a new file under the old name.
                setAside(*url, name, report->newerVersion ? "newer-version" : "damaged");
            }
        }
        if (replayJournals(name, *storage, url->parent_path())) replayed.insert(name);
        // Gives no size when there is no file, which is also the case after it was set aside.
        if (auto size = FileManager::fileSize(*url)) journal_->setEntityFileSize(name, *size);
        storage->attachJournal(journal_);
    }
    // What the journals held goes into the entity files, so that journals never pile up
    // across launches that end in a crash.
    if (!replayed.empty()) requestSave(replayed);
}

// Runs on the calling thread and returns when the files have been tried, whereas requestSave()
// only queues the work.
void FileDatabase::saveToDisk() { saveTypes({}); }

void FileDatabase::saveTypes(const std::set<std::string>& entityNames) {
    if (inMemoryOnly_) return;
    // This lock belongs to this class and is held for the whole save. storages() below takes the
    // base class's private lock of the same name, so the two can nest.
    std::lock_guard guard(lock_);
    auto kept = filesKeptAsFound_.get();
    auto registry = storages();
    std::vector<std::shared_ptr<TypedStorageContainer>> ordered;
    for (auto& [name, storage] : registry)
        if (entityNames.empty() || entityNames.count(name)) ordered.push_back(storage);
    // Lower ranks are written first; types of equal rank keep the registry's name order.
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) { return a->saveRank() < b->saveRank(); });
    for (const auto& storage : ordered) {
        auto name = storage->entityName();
        if (kept.count(name)) continue;
        auto url = fileManager_->getFileURLFor(name);
        if (!url) continue;
        auto written = storage->saveFile(*url);
        // A failed type is logged and the remaining ones are still written.
        if (!written) ovsLog(written.error().description, MessageLoggingLevel::error);
    }
}

void FileDatabase::requestSave(const std::set<std::string>& entityNames) {
    if (inMemoryOnly_) return;
    // True only for the call that finds nothing waiting and so has to queue the work. With {Event}
    // waiting, a request for {RequestInfo} makes it both, and an empty request widens it to every
    // type.
    const bool queue = waitingSave_.write([&](std::optional<std::set<std::string>>& waiting) {
        if (waiting) {
            // Joined: an empty set already means every type.
            if (entityNames.empty()) waiting->clear();
            else if (!waiting->empty()) waiting->insert(entityNames.begin(), entityNames.end());
            return false;
        }
        waiting = entityNames;
        return true;
    });
    if (!queue) return;
    std::weak_ptr<FileDatabase> weak = weak_from_this();
    // A queued save does not keep the database alive; if it is gone by then, the save is dropped.
    saveQueue_->async([weak] {
        auto self = weak.lock();
        if (!self) return;
        // The empty block returns once the changes submitted before it have run, so this save
        // includes them and takes over the requests they made.
        if (self->changesQueue_) self->changesQueue_->sync([] {});
        // Changes from now on ask for the next save.
        auto types = self->waitingSave_.write([](auto& waiting) { return std::exchange(waiting, std::nullopt); });
        if (types) self->saveTypes(*types);
    });
}

// The flush comes first in the condition, so it is attempted whether or not the folder is ours.
bool FileDatabase::flushJournal() { return journal_->flush() && ownsFolder(); }

// The empty block runs behind the saves queued before it. Calling this from within a save would
// wait for itself.
void FileDatabase::waitForRequestedSaves() { saveQueue_->sync([] {}); }

void FileDatabase::setChangesQueue(platform::dispatch::QueueRef queue) { changesQueue_ = std::move(queue); }

// Every registered type gets an entry, 0 when its file is missing or has no URL. Journals are not
// counted.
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
            // Matches "Event.json" and "Event.json.copy", but not "Event.jsonl" or "MyEvent.json".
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
