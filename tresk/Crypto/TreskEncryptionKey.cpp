#include "tresk/Crypto/TreskEncryptionKey.hpp"

#include <vector>

namespace tresk {

std::optional<TreskEncryptionKey> TreskEncryptionKey::fromCompoundKey(std::string_view compoundKey) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= compoundKey.size()) {
        std::size_t colon = compoundKey.find(':', start);
        if (colon == std::string_view::npos) colon = compoundKey.size();
        if (colon > start) pieces.push_back(compoundKey.substr(start, colon - start));
        start = colon + 1;
    }
    if (pieces.size() != 2) return std::nullopt;
    return TreskEncryptionKey(std::string(pieces[0]), std::string(pieces[1]));
}

}  // namespace tresk
