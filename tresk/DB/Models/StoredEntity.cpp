/*
 * Guards each entity's changeable creation date with a lock from a fixed pool.
 */
#include "tresk/DB/Models/StoredEntity.hpp"

#include <array>
#include <cstdint>

namespace tresk {

std::mutex& StoredEntity::fieldLock() const {
    static std::array<std::mutex, 64> locks;
    // Dividing by the alignment drops address bits that are always zero. Different entities can
    // share a mutex, so never hold two field locks at once.
    return locks[(reinterpret_cast<std::uintptr_t>(this) / alignof(StoredEntity)) % locks.size()];
}

platform::foundation::Date StoredEntity::createdAt() const {
    std::lock_guard guard(fieldLock());
    return createdAt_;
}

void StoredEntity::setCreatedAt(platform::foundation::Date date) {
    std::lock_guard guard(fieldLock());
    createdAt_ = date;
}

platform::foundation::Value StoredEntity::commonValueForKey(std::string_view key) const {
    if (key == "createdAt") return createdAt();
    if (key == "objectID") return objectID_.uuidString();
    return {};
}

}  // namespace tresk
