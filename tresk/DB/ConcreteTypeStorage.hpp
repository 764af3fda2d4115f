#pragma once
// The storage of one entity type: objects by id, only ever touched inside a synchronous block
// on the storage's own serial queue ("ConcreteTypeStorage: <entity name>").
//
// Objects are kept in their natural order: by the entity's order key when it has one (events by
// timestamp), then in the order they were stored, which a saved file keeps (it is written in
// that order and read back in it). Fetching the oldest N in that order costs N, not the backlog.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/UUID.hpp"
#include "tresk/DB/EntityFileWriter.hpp"
#include "tresk/DB/EntityJournal.hpp"
#include "tresk/DB/EntityLoader.hpp"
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

    StoredFileReport replayJournal(const platform::foundation::Data& bytes) override {
        EntityLoader<T> loader;
        return loader.readJournal(bytes, [this](auto&& change) {
            queue_->sync([&] {
                if (change.added) put(std::move(change.added));
                else erase(change.removed);
            });
        });
    }

    void attachJournal(std::shared_ptr<EntityJournal> journal) override {
        queue_->sync([&] { journal_ = std::move(journal); });
    }

    platform::foundation::Status<> saveFile(const std::filesystem::path& path) override {
        std::vector<std::shared_ptr<const T>> snapshot;
        std::shared_ptr<EntityJournal> journal;
        std::uint64_t covered = 0;
        queue_->sync([&] {
            snapshot = orderedObjects();
            journal = journal_;
            if (journal) covered = journal->startNewFile(entityName());
        });
        auto written = EntityFileWriter::write(path, versionRawValue(currentVersion<T>()), snapshot);
        if (written && journal) journal->retireFilesUpTo(entityName(), covered);
        return written;
    }

    void addObject(std::shared_ptr<T> object) {
        queue_->sync([&] {
            if (journal_) journal_->recordAddition(entityName(), object);
            put(std::move(object));
        });
    }
    /// Several objects in one step, in order.
    void addObjects(std::vector<std::shared_ptr<T>>& objects) {
        const std::string name = entityName();
        queue_->sync([&] {
            for (auto& object : objects) {
                if (journal_) journal_->recordAddition(name, object);
                put(std::move(object));
            }
        });
    }
    void removeObjectWithID(const platform::foundation::UUID& id) {
        queue_->sync([&] {
            if (erase(id) && journal_) journal_->recordRemoval(entityName(), id);
        });
    }
    std::int64_t countOfObjects() {
        return queue_->syncResult([&] { return static_cast<std::int64_t>(keys_.size()); });
    }
    /// Objects the predicate accepts, counted without copying them out.
    std::int64_t countOfObjects(const Predicate& predicate) {
        return queue_->syncResult([&] {
            std::int64_t count = 0;
            for (const auto& [key, object] : ordered_) count += predicate.evaluate(*object) ? 1 : 0;
            return count;
        });
    }
    std::shared_ptr<T> fetchObjectWithID(const platform::foundation::UUID& id) {
        return queue_->syncResult([&] {
            auto it = keys_.find(id);
            return it == keys_.end() ? std::shared_ptr<T>() : ordered_.at(it->second);
        });
    }
    /// Every object, in natural order.
    std::vector<std::shared_ptr<T>> allObjects() {
        return queue_->syncResult([&] { return orderedObjects<T>(); });
    }
    /// The first `limit` objects in natural order that the predicate accepts (if any).
    std::vector<std::shared_ptr<T>> firstObjects(const std::optional<Predicate>& predicate, std::int64_t limit) {
        return queue_->syncResult([&] {
            std::vector<std::shared_ptr<T>> found;
            for (const auto& [key, object] : ordered_) {
                if (static_cast<std::int64_t>(found.size()) >= limit) break;
                if (!predicate || predicate->evaluate(*object)) found.push_back(object);
            }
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
        if (auto it = keys_.find(id); it != keys_.end()) {
            if (it->second.order == key.order) {
                ordered_[it->second] = std::move(object);
                return;
            }
            ordered_.erase(it->second);
            it->second = key;
        } else {
            keys_.emplace(id, key);
        }
        // Objects mostly come in order (new events, a file's objects): then the place is the end.
        ordered_.emplace_hint(ordered_.end(), key, std::move(object));
    }
    bool erase(const platform::foundation::UUID& id) {
        auto it = keys_.find(id);
        if (it == keys_.end()) return false;
        ordered_.erase(it->second);
        keys_.erase(it);
        return true;
    }
    void insertLoaded(std::vector<std::shared_ptr<T>>& objects) {
        queue_->sync([&] {
            keys_.reserve(keys_.size() + objects.size());
            for (auto& object : objects) put(std::move(object));
        });
    }
    template <typename U = const T>
    std::vector<std::shared_ptr<U>> orderedObjects() const {
        std::vector<std::shared_ptr<U>> all;
        all.reserve(ordered_.size());
        for (const auto& [key, object] : ordered_) all.push_back(object);
        return all;
    }

    platform::dispatch::QueueRef queue_;
    std::map<Key, std::shared_ptr<T>> ordered_;
    std::unordered_map<platform::foundation::UUID, Key> keys_;
    std::uint64_t nextSequence_ = 0;
    std::shared_ptr<EntityJournal> journal_;
};

}  // namespace tresk
