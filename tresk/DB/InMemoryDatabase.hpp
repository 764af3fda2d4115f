#pragma once
// The in-memory entity store: one typed storage per entity type, registered under the type's
// name. Lock order: the database lock first, then a storage's queue; no code on a storage's
// queue takes the database lock. The registry is filled before the database is shared.
#include <map>
#include <memory>
#include <string>

#include "platform/foundation/NSLock.hpp"
#include "tresk/DB/Protocols/EntityStorage.hpp"

namespace tresk {

class InMemoryDatabase : public EntityStorage {
public:
    using Registry = std::map<std::string, std::shared_ptr<TypedStorageContainer>, std::less<>>;

    /// A second registration under one name replaces the first storage.
    void registerStorage(std::shared_ptr<TypedStorageContainer> storage);
    Registry storages() const;

protected:
    void withRegisteredStorage(std::string_view entityName,
                               const std::function<void(TypedStorageContainer*)>& body) override;

private:
    mutable platform::foundation::NSLock lock_;
    Registry storages_;
};

}  // namespace tresk
