#pragma once
// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks), as the platform's data
// encoding writes it. Decoding is strict: any other character or a wrong length gives nothing.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace platform::foundation {

class Base64 {
public:
    static std::string encode(const Data& data);
    static void appendEncoded(std::string& out, const Data& data);
    static std::optional<Data> decode(std::string_view text);
};

}  // namespace platform::foundation
