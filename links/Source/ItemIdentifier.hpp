#pragma once
// Identifiers of handed-over items. On the receiving side an identifier comes from the URL,
// which any app can send, and it becomes a file name in the shared container: only a plain
// file name (FileManager::isPlainFileName) is accepted, so no read or delete can reach outside.
#include <string>

namespace links {

class ItemIdentifier {
public:
    /// A fresh random identifier in the platform's UUID text form (upper case).
    static std::string make();
};

}  // namespace links
