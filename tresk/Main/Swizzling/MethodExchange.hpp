#pragma once
// The add-or-exchange step of auto-tracking: afterwards a message `original` to an instance of
// `cls` runs what `replacement` ran, and `replacement` runs what `original` ran. A class that
// only inherited `original` gets its own copy, so the superclass is left alone.
#include <string>

#include "platform/objc/Class.hpp"

namespace tresk {

/// False (and nothing changes) when either method is missing.
bool exchangeInstanceMethods(platform::objc::Class* cls, const std::string& original, const std::string& replacement);

}  // namespace tresk
