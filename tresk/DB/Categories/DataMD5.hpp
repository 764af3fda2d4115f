#pragma once
// The MD5 digest of bytes as 32 lower-case hex digits.
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace tresk {

std::string md5(const platform::foundation::Data& data);
std::string md5(std::string_view bytes);

}  // namespace tresk
