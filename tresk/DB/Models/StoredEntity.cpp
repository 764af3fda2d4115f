#include "tresk/DB/Models/StoredEntity.hpp"

namespace tresk {

platform::foundation::Date StoredEntity::createdAt() const {
    std::lock_guard guard(mutex_);
    return createdAt_;
}

void StoredEntity::setCreatedAt(platform::foundation::Date date) {
    std::lock_guard guard(mutex_);
    createdAt_ = date;
}

platform::foundation::Value StoredEntity::commonValueForKey(std::string_view key) const {
    if (key == "createdAt") return createdAt();
    if (key == "objectID") return objectID_.uuidString();
    return {};
}

KeyedEncodingContainer StoredEntity::encoderWithCommonFields() const {
    KeyedEncodingContainer encoder;
    encoder.encode("createdAt", createdAt()).encode("objectID", objectID_);
    return encoder;
}

}  // namespace tresk
