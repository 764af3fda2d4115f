#pragma once
// Bytes as lower-case hexadecimal text and back, for files that keep binary values in JSON.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace platform::foundation {

struct HexEncoding {
    static std::string encode(const Data& data);
    /// None for an odd length or a character that is no hexadecimal digit.
    static std::optional<Data> decode(std::string_view text);
};

}  // namespace platform::foundation
