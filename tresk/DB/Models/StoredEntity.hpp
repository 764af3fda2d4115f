#pragma once
// What every stored entity has: an identity fixed at creation and a creation date, which is
// the one field (besides an event's header) that changes later, so it is guarded.
#include <mutex>
#include <string>
#include <string_view>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/UUID.hpp"
#include "tresk/DB/Models/KeyedDecodingContainer.hpp"
#include "tresk/DB/Models/EntityTextEncoder.hpp"
#include "tresk/DB/Models/KeyedEncodingContainer.hpp"
#include "tresk/DB/Protocols/Savable.hpp"

namespace tresk {

class StoredEntity : public Savable {
public:
    platform::foundation::UUID objectID() const override { return objectID_; }
    platform::foundation::Date createdAt() const;
    void setCreatedAt(platform::foundation::Date date);

protected:
    StoredEntity(platform::foundation::UUID objectID, platform::foundation::Date createdAt)
        : objectID_(objectID), createdAt_(createdAt) {}

    /// "createdAt" and "objectID", or null for other keys.
    platform::foundation::Value commonValueForKey(std::string_view key) const;
    /// Writes "createdAt" and "objectID", which come first in every coded entity.
    template <typename Encoder>
    void encodeCommonFields(Encoder& encoder) const {
        encoder.encode("createdAt", createdAt()).encode("objectID", objectID_);
    }
    /// The coded object as compact JSON text, from the entity's own field list.
    template <typename Entity>
    static bool encodeTextOf(const Entity& entity, std::string& out) {
        EntityTextEncoder encoder(out);
        entity.encodeFields(encoder);
        return encoder.finish();
    }
    template <typename Entity>
    static platform::foundation::Dictionary encodeOf(const Entity& entity) {
        KeyedEncodingContainer encoder;
        entity.encodeFields(encoder);
        return encoder.take();
    }

    /// Guards the few fields that change after creation. Locks are shared between objects by
    /// address, since a mutex in each of a hundred thousand stored objects would outweigh its data.
    std::mutex& fieldLock() const;

private:
    const platform::foundation::UUID objectID_;
    platform::foundation::Date createdAt_;
};

}  // namespace tresk
