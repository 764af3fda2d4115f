#pragma once
// Identifiers of handed-over items. On the receiving side an identifier comes from the URL,
// which any app can send, and it becomes a file name in the shared container: only a single
// plain path component is accepted, so no read or delete can reach outside the container.
#include <string>
#include <string_view>

namespace links {

class ItemIdentifier {
public:
    /// A fresh random identifier in the platform's UUID text form (upper case).
    static std::string make();
    /// Not empty, not "." or "..", no "/" and no NUL.
    static bool isSafeFileName(std::string_view identifier);
};

}  // namespace links
