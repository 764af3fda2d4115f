#include "links/Source/ItemIdentifier.hpp"

#include "platform/foundation/UUID.hpp"

namespace links {

std::string ItemIdentifier::make() { return platform::foundation::UUID().uuidString(); }

bool ItemIdentifier::isSafeFileName(std::string_view identifier) {
    return !identifier.empty() && identifier != "." && identifier != ".." &&
           identifier.find('/') == std::string_view::npos && identifier.find('\0') == std::string_view::npos;
}

}  // namespace links
