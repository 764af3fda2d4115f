/*
 * Makes item identifiers by writing a new UUID as text.
 */
#include "links/Source/ItemIdentifier.hpp"

#include "platform/foundation/UUID.hpp"

namespace links {

std::string ItemIdentifier::make() { return platform::foundation::UUID().uuidString(); }

}  // namespace links
