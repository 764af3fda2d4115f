#pragma once
// The storage of one entity type: objects by id, only ever touched inside a synchronous block
// on the storage's own serial queue ("ConcreteTypeStorage: <entity name>").
//
// Objects are kept in their natural order: by the entity's order key when it has one (events by
// timestamp), then in the order they were stored, which a saved file keeps (it is written in
// that order and read back in it). Fetching the oldest N in that order costs N, not the backlog.
//
// Objects can be held back from fetches (events that cannot be sent): they stay stored, counted
// and saved, but a fetch never walks past them. Being held back is not stored: whoever holds
// objects back does so again after each load.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/UUID.hpp"
#include "tresk/DB/EntityFileWriter.hpp"
#include "tresk/DB/EntityJournal.hpp"
#include "tresk/DB/EntityJournalFormat.hpp"
#include "tresk/DB/EntityLoader.hpp"
#include "tresk/DB/ObjectIDTable.hpp"
#include "tresk/DB/OrderedObjects.hpp"
#include "tresk/DB/Predicate.hpp"
#include "tresk/DB/Protocols/Savable.hpp"
#include "tresk/DB/Protocols/TypedStorageContainer.hpp"

namespace tresk {

template <SavableType T>
class ConcreteTypeStorage final : public TypedStorageContainer {
public:
    ConcreteTypeStorage()
        : queue_(platform::dispatch::DispatchQueue::make("ConcreteTypeStorage: " + std::string(T::entityName()))) {}

    std::string entityName() const override { return std::string(T::entityName()); }
    int saveRank() const override { return T::saveRank(); }
    const platform::dispatch::QueueRef& queue() const { return queue_; }

    /// The key objects are kept and fetched in order of ("" for storage order alone).
    static constexpr std::string_view orderKey() {
        if constexpr (requires { T::orderKey(); }) return T::orderKey();
        else return "";
    }

    platform::foundation::Result<StoredFileReport> loadFile(const std::filesystem::path& path) override {
        EntityLoader<T> loader;
        auto report = loader.readFile(path);
        if (report) insertLoaded(loader.objects);
        return report;
    }

    platform::foundation::Result<StoredFileReport> replayJournal(const std::filesystem::path& path) override {
        EntityLoader<T> loader;
        auto end = EntityJournalFormat::read(path, EntityFileReader::kPadding, [&](std::string_view record) {
            auto change = loader.readJournalRecord(record);
            if (!change) return;
            queue_->sync([&] {
                if (change->added) put(std::move(change->added));
                else erase(change->removed);
            });
        });
        if (!end) return end.error();
        auto report = loader.journalReport();
        if (end->newerVersion) {
            report.newerVersion = true;
            report.damage = "a newer release wrote it (version " + std::to_string(end->version) + ")";
        } else if (end->unreadableVersion) {
            report.damage = "its version line cannot be read";
        } else if (end->failedCheckAtLine) {
            report.damage = "line " + std::to_string(end->failedCheckAtLine) + " fails its check; replay stopped there";
        }
        return report;
    }

    void attachJournal(std::shared_ptr<EntityJournal> journal) override {
        queue_->sync([&] { journal_ = std::move(journal); });
    }

    platform::foundation::Result<bool> saveFile(const std::filesystem::path& path) override {
        std::vector<std::shared_ptr<const T>> snapshot;
        std::shared_ptr<EntityJournal> journal;
        std::uint64_t covered = 0;
        std::uint64_t changes = 0;
        bool unchanged = false;
        queue_->sync([&] {
            changes = changes_;
            unchanged = savedChanges_ && *savedChanges_ == changes;
            if (unchanged) return;
            snapshot = orderedObjects();
            journal = journal_;
            if (journal) covered = journal->startNewFile(entityName());
        });
        if (unchanged) return false;
        auto written = EntityFileWriter::write(path, versionRawValue(currentVersion<T>()), snapshot);
        if (!written) return written.error();
        queue_->sync([&] { savedChanges_ = changes; });
        if (journal) {
            if (auto size = platform::foundation::FileManager::fileSize(path)) journal->setEntityFileSize(entityName(), *size);
            journal->retireFilesUpTo(entityName(), covered);
        }
        return true;
    }

    void addObject(std::shared_ptr<T> object) {
        queue_->sync([&] {
            if (journal_) journal_->recordAddition(entityName(), object);
            put(std::move(object));
            ++changes_;
        });
    }
    /// Several objects in one step, in order.
    void addObjects(std::vector<std::shared_ptr<T>>& objects) {
        queue_->sync([&] {
            if (journal_) journal_->recordAdditions(entityName(), objects);
            for (auto& object : objects) put(std::move(object));
            changes_ += objects.size();
        });
    }
    void removeObjectWithID(const platform::foundation::UUID& id) {
        queue_->sync([&] {
            if (!erase(id)) return;
            if (journal_) journal_->recordRemoval(entityName(), id);
            ++changes_;
        });
    }
    std::int64_t countOfObjects() {
        return queue_->syncResult([&] { return static_cast<std::int64_t>(keys_.size()); });
    }
    /// Objects the predicate accepts, counted without copying them out.
    std::int64_t countOfObjects(const Predicate& predicate) {
        return queue_->syncResult([&] {
            std::int64_t count = 0;
            auto countAccepted = [&](const Key&, const std::shared_ptr<T>& object) {
                count += predicate.evaluate(*object) ? 1 : 0;
                return true;
            };
            ordered_.forEach(countAccepted);
            heldBack_.forEach(countAccepted);
            return count;
        });
    }
    std::shared_ptr<T> fetchObjectWithID(const platform::foundation::UUID& id) {
        return queue_->syncResult([&] {
            const Key* key = keys_.find(id);
            if (!key) return std::shared_ptr<T>();
            return *(heldBackIDs_.count(id) ? heldBack_ : ordered_).find(*key);
        });
    }
    /// Every object, in natural order.
    std::vector<std::shared_ptr<T>> allObjects() {
        return queue_->syncResult([&] { return orderedObjects<T>(); });
    }
    /// Every object not held back, in natural order.
    std::vector<std::shared_ptr<T>> fetchableObjects() {
        return queue_->syncResult([&] {
            std::vector<std::shared_ptr<T>> all;
            all.reserve(ordered_.size());
            ordered_.forEach([&](const Key&, const std::shared_ptr<T>& object) {
                all.push_back(object);
                return true;
            });
            return all;
        });
    }
    /// Keeps the stored objects with these ids out of every fetch (or lets them back in).
    void holdBack(const std::vector<platform::foundation::UUID>& ids, bool held) {
        queue_->sync([&] {
            for (const auto& id : ids) {
                const Key* key = keys_.find(id);
                if (!key || heldBackIDs_.count(id) == static_cast<std::size_t>(held)) continue;
                auto& from = held ? ordered_ : heldBack_;
                auto& to = held ? heldBack_ : ordered_;
                to.insert(*key, from.take(*key));
                if (held) heldBackIDs_.insert(id);
                else heldBackIDs_.erase(id);
            }
        });
    }
    std::int64_t countOfHeldBack() {
        return queue_->syncResult([&] { return static_cast<std::int64_t>(heldBackIDs_.size()); });
    }
    /// The first `limit` objects in natural order that the predicate accepts (if any).
    std::vector<std::shared_ptr<T>> firstObjects(const std::optional<Predicate>& predicate, std::int64_t limit) {
        return queue_->syncResult([&] {
            std::vector<std::shared_ptr<T>> found;
            ordered_.forEach([&](const Key&, const std::shared_ptr<T>& object) {
                if (static_cast<std::int64_t>(found.size()) >= limit) return false;
                if (!predicate || predicate->evaluate(*object)) found.push_back(object);
                return true;
            });
            return found;
        });
    }

private:
    struct Key {
        double order;
        std::uint64_t sequence;
        bool operator<(const Key& other) const {
            return order != other.order ? order < other.order : sequence < other.sequence;
        }
    };
    static double orderOf(const T& object) {
        if constexpr (requires { object.orderValue(); }) {
            double value = object.orderValue();
            return value == value ? value : 0;  // NaN would break the order
        } else {
            return 0;
        }
    }

    /// Inserts or replaces; a replaced object keeps its place unless its order value changed.
    void put(std::shared_ptr<T> object) {
        const auto id = object->objectID();
        Key key{orderOf(*object), nextSequence_++};
        auto& into = heldBackIDs_.count(id) ? heldBack_ : ordered_;
        if (Key* stored = keys_.find(id)) {
            if (stored->order == key.order) {
                *into.find(*stored) = std::move(object);
                return;
            }
            into.take(*stored);
            *stored = key;
        } else {
            keys_.insert(id, key);
        }
        into.insert(key, std::move(object));
    }
    bool erase(const platform::foundation::UUID& id) {
        const Key* key = keys_.find(id);
        if (!key) return false;
        (heldBackIDs_.erase(id) ? heldBack_ : ordered_).take(*key);
        keys_.erase(id);
        return true;
    }
    void insertLoaded(std::vector<std::shared_ptr<T>>& objects) {
        queue_->sync([&] {
            keys_.reserve(keys_.size() + objects.size());
            for (auto& object : objects) put(std::move(object));
        });
    }
    /// Held back or not, in natural order.
    template <typename U = const T>
    std::vector<std::shared_ptr<U>> orderedObjects() const {
        std::vector<std::shared_ptr<U>> all;
        all.reserve(keys_.size());
        // Few are held back: they are gathered first, then merged into the walk.
        std::vector<std::pair<Key, std::shared_ptr<T>>> heldBack;
        heldBack.reserve(heldBack_.size());
        heldBack_.forEach([&](const Key& key, const std::shared_ptr<T>& object) {
            heldBack.emplace_back(key, object);
            return true;
        });
        auto held = heldBack.begin();
        ordered_.forEach([&](const Key& key, const std::shared_ptr<T>& object) {
            for (; held != heldBack.end() && held->first < key; ++held) all.push_back(held->second);
            all.push_back(object);
            return true;
        });
        for (; held != heldBack.end(); ++held) all.push_back(held->second);
        return all;
    }

    platform::dispatch::QueueRef queue_;
    OrderedObjects<Key, T> ordered_;   ///< what fetches walk
    OrderedObjects<Key, T> heldBack_;  ///< stored, but out of every fetch
    std::unordered_set<platform::foundation::UUID> heldBackIDs_;
    ObjectIDTable<Key> keys_;  ///< every stored object
    std::uint64_t nextSequence_ = 0;
    std::shared_ptr<EntityJournal> journal_;
    std::uint64_t changes_ = 0;  ///< additions and removals so far
    /// `changes_` when the last save that worked took its snapshot; none before the first.
    std::optional<std::uint64_t> savedChanges_;
};

}  // namespace tresk
