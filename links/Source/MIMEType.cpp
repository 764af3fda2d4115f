/*
 * Compares a MIME text exactly with a type's preferred tag; a type without one matches nothing.
 */
#include "links/Source/MIMEType.hpp"

#include "platform/foundation/UniformTypes.hpp"

namespace links {

bool isEquivalentToUniformType(std::string_view mimeType, std::string_view uniformType) {
    auto preferred = platform::foundation::UniformTypes::preferredMIMEType(uniformType);
    return preferred && *preferred == mimeType;
}

}  // namespace links
