#include "tresk/DB/EntityJournal.hpp"

#include <algorithm>
#include <charconv>
#include <thread>

#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

namespace fs = std::filesystem;
using platform::foundation::FileManager;

namespace {

constexpr auto kSyncInterval = std::chrono::milliseconds(100);
constexpr auto kGatherTime = std::chrono::microseconds(250);
constexpr std::size_t kWriteSize = 256 * 1024;

std::string fileNamePrefix(const std::string& entityName) { return entityName + ".journal."; }

std::optional<std::uint64_t> fileNumber(const std::string& fileName, const std::string& entityName) {
    auto prefix = fileNamePrefix(entityName);
    if (fileName.size() <= prefix.size() || fileName.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::uint64_t number = 0;
    const char* begin = fileName.data() + prefix.size();
    const char* end = fileName.data() + fileName.size();
    auto [ptr, ec] = std::from_chars(begin, end, number);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return number;
}

}  // namespace

std::shared_ptr<EntityJournal> EntityJournal::make() { return std::shared_ptr<EntityJournal>(new EntityJournal()); }

EntityJournal::EntityJournal() : queue_(platform::dispatch::DispatchQueue::make("FileDatabase: journal")) {}

std::vector<fs::path> EntityJournal::filesOf(const std::string& entityName, const fs::path& directory) {
    std::vector<std::pair<std::uint64_t, fs::path>> numbered;
    std::error_code ec;
    for (fs::directory_iterator it(directory, ec), end; !ec && it != end; it.increment(ec)) {
        if (auto number = fileNumber(it->path().filename().string(), entityName)) numbered.emplace_back(*number, it->path());
    }
    std::sort(numbered.begin(), numbered.end());
    std::vector<fs::path> files;
    for (auto& [number, path] : numbered) files.push_back(std::move(path));
    return files;
}

void EntityJournal::open(const std::string& entityName, int saveRank, const fs::path& directory,
                         const std::vector<fs::path>& existing) {
    std::uint64_t next = 1;
    for (const auto& path : existing)
        next = std::max(next, fileNumber(path.filename().string(), entityName).value_or(0) + 1);
    std::lock_guard lock(mutex_);
    Entity& entity = entities_[entityName];
    entity.name = entityName;
    entity.saveRank = saveRank;
    entity.directory = directory;
    entity.currentFile = next;
}

void EntityJournal::recordAddition(const std::string& entityName, std::shared_ptr<const Savable> object) {
    record(entityName, Change{0, std::move(object)});
}

void EntityJournal::recordRemoval(const std::string& entityName, const platform::foundation::UUID& id) {
    record(entityName, Change{0, nullptr, id});
}

void EntityJournal::record(const std::string& entityName, Change change) {
    {
        std::lock_guard lock(mutex_);
        auto it = entities_.find(entityName);
        if (it == entities_.end()) return;  // not journalled (no folder for its file)
        change.file = it->second.currentFile;
        it->second.pending.push_back(std::move(change));
        if (writeQueued_) return;
        writeQueued_ = true;
    }
    std::weak_ptr<EntityJournal> weak = weak_from_this();
    queue_->async([weak] {
        // A moment's wait gathers the changes that follow into the same write: one write and
        // one wake-up per run of changes, not per change.
        std::this_thread::sleep_for(kGatherTime);
        if (auto self = weak.lock()) self->writePending();
    });
}

std::uint64_t EntityJournal::startNewFile(const std::string& entityName) {
    std::lock_guard lock(mutex_);
    auto it = entities_.find(entityName);
    if (it == entities_.end()) return 0;
    return it->second.currentFile++;
}

void EntityJournal::retireFilesUpTo(const std::string& entityName, std::uint64_t covered) {
    std::weak_ptr<EntityJournal> weak = weak_from_this();
    queue_->async([weak, entityName, covered] {
        auto self = weak.lock();
        if (!self) return;
        Entity* entity = nullptr;
        {
            std::lock_guard lock(self->mutex_);
            auto it = self->entities_.find(entityName);
            if (it == self->entities_.end()) return;
            entity = &it->second;
        }
        // Records queued before this task for the covered files are written by now.
        // Only this queue touches the open files.
        for (auto it = entity->open.begin(); it != entity->open.end() && it->first <= covered;) it = entity->open.erase(it);
        for (const auto& path : filesOf(entityName, entity->directory)) {
            if (fileNumber(path.filename().string(), entityName).value_or(UINT64_MAX) <= covered) (void)FileManager::removeItem(path);
        }
    });
}

void EntityJournal::writePending() {
    std::vector<std::pair<Entity*, std::vector<Change>>> batches;
    {
        std::lock_guard lock(mutex_);
        writeQueued_ = false;
        for (auto& [name, entity] : entities_) {
            if (entity.pending.empty()) continue;
            batches.emplace_back(&entity, std::move(entity.pending));
            entity.pending.clear();
        }
    }
    // Headers first: an event must never be on disk before the header it points at.
    std::stable_sort(batches.begin(), batches.end(),
                     [](const auto& a, const auto& b) { return a.first->saveRank < b.first->saveRank; });
    std::string text;
    for (auto& [entity, changes] : batches) {
        for (std::size_t i = 0; i < changes.size();) {
            // One write per file and run, in pieces of bounded size: a long run (a backlog
            // stored at once) must not be held as text in memory whole.
            const std::uint64_t file = changes[i].file;
            text.clear();
            for (; i < changes.size() && changes[i].file == file && text.size() < kWriteSize; ++i) appendLine(text, changes[i]);
            if (auto* out = openFile(*entity, file)) {
                auto written = out->append(text);
                if (!written) logFailureOnce(written.error().description);
                entity->unsynced = true;
            }
        }
    }
    syncIfDue();
}

void EntityJournal::appendLine(std::string& text, const Change& change) {
    std::size_t start = text.size();
    if (change.added) {
        text += '+';
        if (!change.added->encodeText(text)) {
            text.resize(start);  // JSON cannot hold it, so neither can the entity file
            return;
        }
    } else {
        text += '-';
        change.removed.appendUUIDString(text);
    }
    text += '\n';
}

FileManager::AppendFile* EntityJournal::openFile(Entity& entity, std::uint64_t file) {
    auto it = entity.open.find(file);
    if (it != entity.open.end()) return &it->second;
    auto opened = FileManager::openForAppending(entity.directory / (fileNamePrefix(entity.name) + std::to_string(file)));
    if (!opened) {
        logFailureOnce(opened.error().description);
        return nullptr;
    }
    return &entity.open.emplace(file, std::move(opened.value())).first->second;
}

void EntityJournal::syncIfDue() {
    auto due = lastSync_ + kSyncInterval;
    auto now = std::chrono::steady_clock::now();
    if (now >= due) {
        syncNow();
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (syncQueued_) return;
        syncQueued_ = true;
    }
    // The disk's cadence is wall time, not the app's clock: a short wait off the journal's queue,
    // which keeps writing meanwhile.
    std::weak_ptr<EntityJournal> weak = weak_from_this();
    platform::dispatch::DispatchQueue::global()->async([weak, wait = due - now] {
        std::this_thread::sleep_for(wait);
        auto self = weak.lock();
        if (!self) return;
        self->queue_->async([weak] {
            if (auto journal = weak.lock()) journal->syncNow();
        });
    });
}

void EntityJournal::syncNow() {
    std::vector<Entity*> all;
    {
        std::lock_guard lock(mutex_);
        syncQueued_ = false;
        for (auto& [name, entity] : entities_) all.push_back(&entity);
    }
    for (Entity* entity : all) {
        if (!entity->unsynced) continue;
        for (auto& [number, file] : entity->open) {
            auto synced = file.sync();
            if (!synced) logFailureOnce(synced.error().description);
        }
        entity->unsynced = false;
    }
    lastSync_ = std::chrono::steady_clock::now();
}

void EntityJournal::flush() {
    queue_->sync([this] {
        writePending();
        syncNow();
    });
}

void EntityJournal::logFailureOnce(const std::string& description) {
    if (failureLogged_) return;
    failureLogged_ = true;
    ovsLog("Could not write the store's journal (changes stay in memory until the next full save): " + description,
           MessageLoggingLevel::error);
}

}  // namespace tresk
