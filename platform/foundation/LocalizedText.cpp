/*
 * Tests whether one text contains another after both are folded to a form without case or
 * non-spacing marks. Both sides must pass through the same folding, or the search would compare
 * unlike forms.
 */
#include "platform/foundation/LocalizedText.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace platform::foundation {
namespace {

// Decomposes, drops the combining marks and folds case, so "Ç" and "c" compare equal.
icu::UnicodeString folded(std::string_view text) {
    icu::UnicodeString source = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    // If ICU offers no normalizer the text stays as it was, so case is still ignored but
    // precomposed accents are not.
    icu::UnicodeString decomposed = U_SUCCESS(status) ? nfd->normalize(source, status) : source;
    if (U_FAILURE(status)) decomposed = source;
    icu::UnicodeString out;
    for (int32_t i = 0; i < decomposed.length();) {
        UChar32 c = decomposed.char32At(i);
        if (u_charType(c) != U_NON_SPACING_MARK) out.append(c);
        // Advances by one or two UTF-16 units, so a surrogate pair is read as one character.
        i += U16_LENGTH(c);
    }
    return out.foldCase();
}

}  // namespace

bool LocalizedText::localizedStandardContains(std::string_view text, std::string_view other) {
    if (other.empty()) return false;
    return folded(text).indexOf(folded(other)) >= 0;
}

}  // namespace platform::foundation
