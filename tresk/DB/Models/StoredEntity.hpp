#pragma once
// What every stored entity has: an identity fixed at creation and a creation date, which is
// the one field (besides an event's header) that changes later, so it is guarded.
#include <mutex>
#include <string_view>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/UUID.hpp"
#include "tresk/DB/Models/KeyedDecodingContainer.hpp"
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
    /// Writes "createdAt" and "objectID" first.
    KeyedEncodingContainer encoderWithCommonFields() const;

private:
    const platform::foundation::UUID objectID_;
    mutable std::mutex mutex_;
    platform::foundation::Date createdAt_;
};

}  // namespace tresk
