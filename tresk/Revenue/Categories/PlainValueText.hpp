#pragma once
// A value's text as a reader expects it in a debug line: strings as they are, integers in
// decimal, Booleans as true or false.
#include <string>

#include "platform/foundation/Value.hpp"

namespace tresk {

std::string plainValueText(const platform::foundation::Value& value);

}  // namespace tresk
