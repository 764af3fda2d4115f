#pragma once
// Text search the way a user expects it, through ICU.
#include <string_view>

namespace platform::foundation {

/// Whether `text` contains `other` when case is ignored (full Unicode case folding, so "STRASSE"
/// is found in "Straße"). An empty `other` is contained in nothing, as on the platform.
bool localizedCaseInsensitiveContains(std::string_view text, std::string_view other);

}  // namespace platform::foundation
