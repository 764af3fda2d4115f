#pragma once
// Generic operations on stored entities of any type T. The registry lookup and the storage
// operation happen as one step under the implementation's lock; an entity type that is not
// registered reads as absent (no array, no object, count 0, adds and removes ignored).
#include <cstdint>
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
    /// Sorting, filtering and limiting run on a copy, outside the lock.
    template <SavableType T>
    std::optional<std::vector<std::shared_ptr<T>>> fetchObjectsParameters(const FetchParameters& parameters) {
        auto all = fetchAllObjects<T>();
        if (!all) return std::nullopt;
        return parameters.apply(std::move(*all));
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
        auto found = fetchObjectsParameters<T>(FetchParameters(parameters.predicate()));
        return found ? static_cast<std::int64_t>(found->size()) : 0;
    }
    template <SavableType T>
    std::optional<std::vector<std::shared_ptr<T>>> fetchAllObjects() {
        std::optional<std::vector<std::shared_ptr<T>>> all;
        withStorage<T>([&](ConcreteTypeStorage<T>& storage) { all = storage.allObjects(); });
        return all;
    }

protected:
    /// Calls `body` with the storage registered under `entityName` (or nullptr), under the lock.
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
