#pragma once
// Generic operations on stored entities of any type T. The registry lookup and the storage
// operation happen as one step under the implementation's lock; an entity type that is not
// registered reads as absent (no array, no object, count 0, adds and removes ignored).
#include <cstdint>
#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/UUID.hpp"
#include "tresk/DB/ConcreteTypeStorage.hpp"
#include "tresk/DB/FetchParameters.hpp"
#include "tresk/DB/Protocols/Savable.hpp"
#include "tresk/DB/Protocols/TypedStorageContainer.hpp"

namespace tresk {

class EntityStorage {
public:
    virtual ~EntityStorage() = default;

    template <SavableType T>
    void addObject(std::shared_ptr<T> object) {
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { storage.addObject(std::move(object)); });
    }
    /// Adds them in order, as one step of the storage; the list is left empty.
    template <SavableType T>
    void addObjects(std::vector<std::shared_ptr<T>>& objects) {
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { storage.addObjects(objects); });
        objects.clear();
    }
    template <SavableType T>
    void removeObject(const T& object) {
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { storage.removeObjectWithID(object.objectID()); });
    }
    template <SavableType T>
    std::shared_ptr<T> fetchObjectWithID(const platform::foundation::UUID& id) {
        std::shared_ptr<T> found;
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { found = storage.fetchObjectWithID(id); });
        return found;
    }
    /// A query in the storage's natural order (none, or ascending by its order key) is answered
    /// by walking that order up to the limit. Any other sort runs on a copy, outside the lock.
    template <SavableType T>
    std::optional<std::vector<std::shared_ptr<T>>> fetchObjectsParameters(const FetchParameters& parameters) {
        const auto& sort = parameters.sortDescriptors();
        const bool natural = !sort || sort->empty() ||
                             (sort->size() == 1 && sort->front().ascending() &&
                              !ConcreteTypeStorage<T>::orderKey().empty() &&
                              sort->front().key() == ConcreteTypeStorage<T>::orderKey());
        if (!natural) {
            std::optional<std::vector<std::shared_ptr<T>>> all;
            withStorage<T>([&](ConcreteTypeStorage<T>& storage) { all = storage.fetchableObjects(); });
            if (!all) return std::nullopt;
            return parameters.apply(std::move(*all));
        }
        std::optional<std::vector<std::shared_ptr<T>>> found;
        const std::int64_t limit = std::max<std::int64_t>(parameters.limit(), 0);
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { found = storage.firstObjects(parameters.predicate(), limit); });
        return found;
    }
    template <SavableType T>
    std::int64_t countOfObjectsOfType() {
        std::int64_t count = 0;
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { count = storage.countOfObjects(); });
        return count;
    }
    /// Counts what the predicate accepts; the sort order and the limit are ignored.
    template <SavableType T>
    std::int64_t countOfObjectsOfType(const FetchParameters& parameters) {
        if (!parameters.predicate()) return countOfObjectsOfType<T>();
        std::int64_t count = 0;
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { count = storage.countOfObjects(*parameters.predicate()); });
        return count;
    }
    /// Keeps stored objects out of every fetch (`held`), or lets them back in; they stay stored,
    /// counted and saved. Not stored itself: set again after a load.
    template <SavableType T>
    void holdBackObjects(const std::vector<platform::foundation::UUID>& ids, bool held = true) {
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { storage.holdBack(ids, held); });
    }
    template <SavableType T>
    std::int64_t countOfHeldBackObjects() {
        std::int64_t count = 0;
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { count = storage.countOfHeldBack(); });
        return count;
    }
    /// Every object, held back or not.
    template <SavableType T>
    std::optional<std::vector<std::shared_ptr<T>>> fetchAllObjects() {
        std::optional<std::vector<std::shared_ptr<T>>> all;
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { all = storage.allObjects(); });
        return all;
    }

protected:
    /// Calls `body` with the storage registered under `entityName` (or nullptr), under the lock.
    /// Thread: any. Callback: `body` inline, under the registry's lock. Overlap: yes; bodies run one at a time.
    virtual void withRegisteredStorage(std::string_view entityName,
                                       const std::function<void(TypedStorageContainer*)>& body) = 0;

private:
    template <SavableType T, typename F>
    void withStorage(F&& body) {
        withRegisteredStorage(T::entityName(), [&](TypedStorageContainer* container) {
            if (auto* storage = dynamic_cast<ConcreteTypeStorage<T>*>(container)) body(*storage);
        });
    }
};

}  // namespace tresk
