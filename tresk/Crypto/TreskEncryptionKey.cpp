/*
 * Turns a colon-separated text into a key and its public id, in that order.
 */
#include "tresk/Crypto/TreskEncryptionKey.hpp"

#include "platform/foundation/StringSplit.hpp"

namespace tresk {

std::optional<TreskEncryptionKey> TreskEncryptionKey::fromCompoundKey(std::string_view compoundKey) {
    auto pieces = platform::foundation::splitDroppingEmpty(compoundKey, ':');
    // "k:p" and ":k::p" pass; "k" and "k:p:x" give none.
    if (pieces.size() != 2) return std::nullopt;
    return TreskEncryptionKey(std::string(pieces[0]), std::string(pieces[1]));
}

}  // namespace tresk
