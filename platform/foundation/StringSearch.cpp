/*
 * Answers a caseless search by folding both texts with ICU and looking for one inside the other.
 */
#include "platform/foundation/StringSearch.hpp"

#include <unicode/unistr.h>

namespace platform::foundation {

bool localizedCaseInsensitiveContains(std::string_view text, std::string_view other) {
    if (other.empty()) return false;
    auto folded = [](std::string_view s) {
        auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(s.data(), static_cast<int32_t>(s.size())));
        unicode.foldCase();
        return unicode;
    };
    // indexOf gives -1 when nothing matches, so 0 is a match.
    return folded(text).indexOf(folded(other)) >= 0;
}

}  // namespace platform::foundation
