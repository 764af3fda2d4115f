#pragma once
// Why a stored entity file could not be turned into objects.
#include <string>

#include "platform/foundation/Error.hpp"

namespace tresk {

enum class DecodingError { isNil = 0, cantDecode = 1 };

inline constexpr const char* kDecodingErrorDomain = "OVTresk.DecodingError";

std::string localizedDescription(DecodingError error);
/// The error value carrying the case as its code.
platform::foundation::Error makeError(DecodingError error);

}  // namespace tresk
