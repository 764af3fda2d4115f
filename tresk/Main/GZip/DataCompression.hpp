#pragma once
// gzip compression of upload bodies.
#include "platform/foundation/Value.hpp"

namespace tresk {

/// One complete gzip stream of `data`. An empty input, or one that already starts with the gzip
/// magic (0x1F 0x8B), comes back as it is. No value when zlib fails; the caller then sends the
/// body uncompressed.
std::optional<platform::foundation::Data> compressed(const platform::foundation::Data& data);

}  // namespace tresk
