#include "tresk/DB/EntityJournal.hpp"

#include <algorithm>
#include <charconv>
#include <thread>

#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/DB/EntityJournalFormat.hpp"

namespace tresk {

namespace fs = std::filesystem;
using platform::foundation::FileManager;

namespace {

constexpr auto kSyncInterval = std::chrono::milliseconds(100);
constexpr auto kGatherTime = std::chrono::microseconds(250);
constexpr std::size_t kWriteSize = 256 * 1024;
constexpr double kFirstRetrySeconds = 0.5;
constexpr double kLastRetrySeconds = 30;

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

void EntityJournal::setCompactionHandler(CompactionHandler compaction) {
    std::lock_guard lock(mutex_);
    compaction_ = std::move(compaction);
}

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
                         const std::vector<fs::path>& existing, const std::set<fs::path>& keep) {
    std::uint64_t next = 1;
    std::map<std::uint64_t, std::uint64_t> bytes;
    for (const auto& path : existing) {
        auto number = fileNumber(path.filename().string(), entityName).value_or(0);
        next = std::max(next, number + 1);
        if (auto size = FileManager::fileSize(path)) bytes[number] = *size;
    }
    std::lock_guard lock(mutex_);
    Entity& entity = entities_[entityName];
    entity.name = entityName;
    entity.saveRank = saveRank;
    entity.directory = directory;
    entity.currentFile = next;
    entity.keep = keep;
    entity.bytes = std::move(bytes);
}

void EntityJournal::setEntityFileSize(const std::string& entityName, std::uint64_t bytes) {
    std::lock_guard lock(mutex_);
    if (auto it = entities_.find(entityName); it != entities_.end()) it->second.entityFileBytes = bytes;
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
    queueWrite();
}

void EntityJournal::queueWrite() {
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
        std::set<fs::path> keep;
        {
            std::lock_guard lock(self->mutex_);
            auto it = self->entities_.find(entityName);
            if (it == self->entities_.end()) return;
            entity = &it->second;
            keep = entity->keep;
            // Records that could not be written yet are in the saved file now.
            auto& pending = entity->pending;
            pending.erase(std::remove_if(pending.begin(), pending.end(), [&](const Change& c) { return c.file <= covered; }),
                          pending.end());
        }
        // Records queued before this task for the covered files are written by now.
        // Only this queue touches the open files and their sizes.
        for (auto it = entity->open.begin(); it != entity->open.end() && it->first <= covered;) it = entity->open.erase(it);
        for (auto it = entity->bytes.begin(); it != entity->bytes.end() && it->first <= covered;) it = entity->bytes.erase(it);
        for (const auto& path : filesOf(entityName, entity->directory)) {
            if (keep.count(path)) continue;  // never replayed: kept for whoever can read it
            if (fileNumber(path.filename().string(), entityName).value_or(UINT64_MAX) <= covered) (void)FileManager::removeItem(path);
        }
    });
}

std::vector<EntityJournal::Entity*> EntityJournal::entitiesInSaveOrder() {
    std::vector<Entity*> all;
    {
        std::lock_guard lock(mutex_);
        for (auto& [name, entity] : entities_) all.push_back(&entity);
    }
    // Headers first: an event must never be on disk before the header it points at.
    std::stable_sort(all.begin(), all.end(), [](const Entity* a, const Entity* b) { return a->saveRank < b->saveRank; });
    return all;
}

bool EntityJournal::writePending() {
    const auto entities = entitiesInSaveOrder();
    // Every type's records are taken in one step: a header recorded while this round writes must
    // not be left for the next round while the events that point at it are written now.
    std::vector<std::deque<Change>> taken(entities.size());
    {
        std::lock_guard lock(mutex_);
        writeQueued_ = false;
        for (std::size_t i = 0; i < entities.size(); ++i) taken[i].swap(entities[i]->pending);
    }
    bool allWritten = true;
    for (std::size_t i = 0; i < entities.size(); ++i) {
        Entity* entity = entities[i];
        std::deque<Change>& changes = taken[i];
        if (changes.empty()) continue;
        // After a type that could not be written, the later ones wait whole: an event must not
        // reach the disk before a header that could not.
        std::size_t from = 0;
        if (allWritten && writeEntity(*entity, changes, from)) continue;
        // Kept, in order, ahead of what was recorded meanwhile.
        std::lock_guard lock(mutex_);
        entity->pending.insert(entity->pending.begin(), std::make_move_iterator(changes.begin() + static_cast<long>(from)),
                               std::make_move_iterator(changes.end()));
        allWritten = false;
    }
    if (allWritten) noteSuccess();
    syncIfDue();
    return allWritten;
}

bool EntityJournal::writeEntity(Entity& entity, std::deque<Change>& changes, std::size_t& from) {
    std::string text;
    for (std::size_t i = 0; i < changes.size();) {
        // One write per file and run, in pieces of bounded size: a long run (a backlog
        // stored at once) must not be held as text in memory whole.
        const std::uint64_t file = changes[i].file;
        std::string failure;
        auto* out = openFile(entity, file, failure);
        if (!out) {
            noteFailure(failure);
            return false;
        }
        text.clear();
        if (out->size() == 0) EntityJournalFormat::appendVersionLine(text);
        std::size_t end = i;
        for (; end < changes.size() && changes[end].file == file && text.size() < kWriteSize; ++end)
            appendRecord(text, changes[end]);
        auto written = out->append(text);
        if (!written) {
            noteFailure(written.error().description);
            return false;
        }
        entity.unsynced = true;
        entity.bytes[file] = out->size();
        i = from = end;
    }
    askForCompactionIfDue(entity);
    return true;
}

void EntityJournal::appendRecord(std::string& text, const Change& change) {
    EntityJournalFormat::appendRecord(text, [&](std::string& out) {
        if (change.added) {
            out += '+';
            return change.added->encodeJournalText(out);  // JSON cannot hold it, so neither can the entity file
        }
        out += '-';
        change.removed.appendUUIDString(out);
        return true;
    });
}

FileManager::AppendFile* EntityJournal::openFile(Entity& entity, std::uint64_t file, std::string& failure) {
    auto it = entity.open.find(file);
    if (it != entity.open.end()) return &it->second;
    auto opened = FileManager::openForAppending(entity.directory / (fileNamePrefix(entity.name) + std::to_string(file)));
    if (!opened) {
        failure = opened.error().description;
        return nullptr;
    }
    return &entity.open.emplace(file, std::move(opened.value())).first->second;
}

void EntityJournal::askForCompactionIfDue(Entity& entity) {
    std::uint64_t total = 0;
    for (const auto& [number, size] : entity.bytes) total += size;
    CompactionHandler compaction;
    {
        std::lock_guard lock(mutex_);
        // One request per snapshot: the save it asks for starts a new file.
        if (!compaction_ || total <= std::max(kCompactionFloorBytes, entity.entityFileBytes) ||
            entity.compactionAskedAt == entity.currentFile)
            return;
        entity.compactionAskedAt = entity.currentFile;
        compaction = compaction_;
    }
    compaction(entity.name);
}

void EntityJournal::noteFailure(const std::string& description) {
    if (!failing_) {
        failing_ = true;
        ovsLog("Could not write the store's journal; its changes wait in memory and are tried again: " + description,
               MessageLoggingLevel::warning);
    }
    // The next change tries again too; the timer covers a store that changes no more.
    if (retryQueued_) return;
    retryQueued_ = true;
    retryDelay_ = retryDelay_ == 0 ? kFirstRetrySeconds : std::min(retryDelay_ * 2, kLastRetrySeconds);
    std::weak_ptr<EntityJournal> weak = weak_from_this();
    queue_->asyncAfter(retryDelay_, [weak] {
        auto self = weak.lock();
        if (!self) return;
        self->retryQueued_ = false;
        if (self->failing_) self->writePending();
    });
}

void EntityJournal::noteSuccess() {
    if (!failing_) return;
    failing_ = false;
    retryDelay_ = 0;
    ovsLog("The store's journal is written again", MessageLoggingLevel::warning);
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

bool EntityJournal::syncNow() {
    {
        std::lock_guard lock(mutex_);
        syncQueued_ = false;
    }
    bool synced = true;
    // Headers first, as they were written.
    for (Entity* entity : entitiesInSaveOrder()) {
        if (!entity->unsynced) continue;
        bool entitySynced = true;
        for (auto& [number, file] : entity->open) {
            auto done = file.sync();
            if (!done) {
                noteFailure(done.error().description);
                entitySynced = false;
            }
        }
        entity->unsynced = !entitySynced;
        synced = synced && entitySynced;
    }
    lastSync_ = std::chrono::steady_clock::now();
    return synced;
}

bool EntityJournal::flush() {
    return queue_->syncResult([this] {
        const bool written = writePending();
        return syncNow() && written;
    });
}

}  // namespace tresk
