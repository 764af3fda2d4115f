/*
 * Lists ISO region codes, joins locale components into an identifier and finds display names for
 * locales and regions, using ICU's C interface. A display name is looked up in the language of the
 * object's own identifier. Region names first consult a small table of exceptions and then ICU;
 * the UTF-16 text ICU returns is converted to UTF-8 on the way out.
 */
#include "platform/foundation/NSLocale.hpp"

#include <unicode/uloc.h>
#include <unicode/ustring.h>

#include <array>

namespace platform::foundation {
namespace {

using Part = int32_t (*)(const char*, char*, int32_t, UErrorCode*);
using DisplayPart = int32_t (*)(const char*, const char*, UChar*, int32_t, UErrorCode*);

// Returns an empty string both for a part the identifier lacks and for an ICU failure; callers
// treat the two alike.
std::string part(Part read, const std::string& identifier) {
    std::array<char, ULOC_FULLNAME_CAPACITY> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = read(identifier.c_str(), buffer.data(), buffer.size(), &status);
    if (U_FAILURE(status) || length <= 0) return {};
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

// A name needing more than the 1024 bytes of the buffer makes the conversion fail and gives
// nullopt, never a truncated name.
std::optional<std::string> utf8(const UChar* text, int32_t length) {
    std::array<char, 1024> buffer{};
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8(buffer.data(), buffer.size(), &written, text, length, &status);
    if (U_FAILURE(status)) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(written));
}

// ICU falls back to the code itself (with a warning) when it has no name: that is no name.
std::optional<std::string> displayPart(DisplayPart read, const std::string& identifier, const std::string& displayLocale) {
    std::array<UChar, 512> buffer{};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = read(identifier.c_str(), displayLocale.c_str(), buffer.data(), buffer.size(), &status);
    if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0) return std::nullopt;
    return utf8(buffer.data(), length);
}

// Only the language is compared, so these names apply to "en_GB" as much as to "en_US". Other
// display languages go straight to ICU.
std::optional<std::string> platformRegionName(const std::string& region, const std::string& displayLanguage) {
    if (displayLanguage != "en") return std::nullopt;
    static const std::map<std::string, std::string> names = {
        {"CN", "China mainland"}, {"HK", "Hong Kong"}, {"MO", "Macao"}};
    auto found = names.find(region);
    if (found == names.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> regionName(const std::string& region, const std::string& displayLanguage) {
    if (auto own = platformRegionName(region, displayLanguage)) return own;
    // ICU reads the region out of a locale identifier, so the bare code gets a leading underscore:
    // "FR" becomes "_FR", a locale with a region and no language.
    return displayPart(uloc_getDisplayCountry, "_" + region, displayLanguage);
}

}  // namespace

std::vector<std::string> NSLocale::isoCountryCodes() {
    std::vector<std::string> codes;
    // ICU's list ends with a null pointer, which stops the loop.
    for (const char* const* code = uloc_getISOCountries(); code && *code; ++code) codes.emplace_back(*code);
    return codes;
}

std::string NSLocale::localeIdentifierFromComponents(const std::map<std::string, std::string>& components) {
    auto get = [&](const char* key) {
        auto found = components.find(key);
        return found == components.end() ? std::string() : found->second;
    };
    // A missing component reads as empty. The separator comes with the part that follows it, so
    // "zh" and "TW" without a script give "zh_TW".
    std::string identifier = get(NSLocaleKey::languageCode);
    if (auto script = get(NSLocaleKey::scriptCode); !script.empty()) identifier += "_" + script;
    if (auto country = get(NSLocaleKey::countryCode); !country.empty()) identifier += "_" + country;
    return identifier;
}

std::optional<std::string> NSLocale::displayNameForKey(const std::string& key, const std::string& value) const {
    std::string displayLanguage = part(uloc_getLanguage, identifier_);
    if (displayLanguage.empty()) displayLanguage = "en";
    if (key == NSLocaleKey::countryCode) return regionName(value, displayLanguage);
    if (key != NSLocaleKey::identifier) return std::nullopt;

    const std::string language = part(uloc_getLanguage, value);
    const std::string region = part(uloc_getCountry, value);
    // With no language, "_US" is named by its region alone; a value with neither part has no name.
    if (language.empty()) return region.empty() ? std::nullopt : regionName(region, displayLanguage);
    auto languageName = displayPart(uloc_getDisplayLanguage, value, displayLanguage);
    // An unnamed language means no name at all, even if the region has one.
    if (!languageName) return std::nullopt;
    if (region.empty()) return languageName;
    auto country = regionName(region, displayLanguage);
    // In English "fr_HK" gives "French (Hong Kong)"; a region without a name is left out and the
    // language stands alone.
    return country ? *languageName + " (" + *country + ")" : languageName;
}

}  // namespace platform::foundation
