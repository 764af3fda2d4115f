#pragma once
// Bytes read as UTF-8 text the way the platform's decoding does: each maximal ill-formed
// subsequence becomes one U+FFFD.
#include <string>

#include "platform/foundation/Value.hpp"

namespace platform::foundation {

class UTF8 {
public:
    static std::string repairing(const Data& bytes);
    /// Whether the bytes are well-formed UTF-8 (then `repairing` leaves them as they are).
    static bool isValid(const Data& bytes);
};

}  // namespace platform::foundation
