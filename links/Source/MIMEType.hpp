#pragma once
// MIME texts compared with uniform types.
#include <string_view>

namespace links {

/// Whether `mimeType` is the platform's preferred MIME tag of the type `uniformType`.
bool isEquivalentToUniformType(std::string_view mimeType, std::string_view uniformType);

}  // namespace links
