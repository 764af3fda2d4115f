/*
 * Keeps the registry of storages behind one lock. storages() returns a copy, so callers can walk
 * it unlocked while the storages themselves stay shared.
 */
#include "tresk/DB/InMemoryDatabase.hpp"

#include <mutex>

namespace tresk {

void InMemoryDatabase::registerStorage(std::shared_ptr<TypedStorageContainer> storage) {
    std::lock_guard guard(lock_);
    auto name = storage->entityName();
    storages_[name] = std::move(storage);
}

InMemoryDatabase::Registry InMemoryDatabase::storages() const {
    std::lock_guard guard(lock_);
    return storages_;
}

void InMemoryDatabase::withRegisteredStorage(std::string_view entityName,
                                             const std::function<void(TypedStorageContainer*)>& body) {
    std::lock_guard guard(lock_);
    auto it = storages_.find(entityName);
    // Runs with the lock held, so the body must not call back into the registry; an unknown name
    // gives it null.
    body(it == storages_.end() ? nullptr : it->second.get());
}

}  // namespace tresk
