#pragma once
// The type-erased face of one entity type's storage, as the database's registry holds it.
#include <string>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

class TypedStorageContainer {
public:
    virtual ~TypedStorageContainer() = default;
    virtual std::string entityName() const = 0;
    /// Decodes one entity file (migrating older versions) and adds its objects.
    virtual platform::foundation::Status<> loadObjectsFrom(const platform::foundation::Data& data) = 0;
    /// The bytes of one entity file holding every stored object.
    virtual platform::foundation::Result<platform::foundation::Data> encodedData() = 0;
};

}  // namespace tresk
