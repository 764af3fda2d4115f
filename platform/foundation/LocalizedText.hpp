#pragma once
// Locale-aware text tests in the platform's "standard" manner: case and diacritics ignored.
#include <string_view>

namespace platform::foundation {

struct LocalizedText {
    /// Whether `text` contains `other`, ignoring case and diacritics (an empty `other` is not
    /// contained, as on the platform).
    static bool localizedStandardContains(std::string_view text, std::string_view other);
};

}  // namespace platform::foundation
