#pragma once
// Locale objects of the older locale interface, as far as region lists need them: the ISO
// region codes, identifiers made from components, and display names, all read through ICU.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

/// The platform's key names.
struct NSLocaleKey {
    static constexpr const char* identifier = "locale:identifier";
    static constexpr const char* languageCode = "kCFLocaleLanguageCodeKey";
    static constexpr const char* scriptCode = "kCFLocaleScriptCodeKey";
    static constexpr const char* countryCode = "kCFLocaleCountryCodeKey";
};

class NSLocale {
public:
    explicit NSLocale(std::string identifier) : identifier_(std::move(identifier)) {}

    /// Every two-letter region code ICU knows, in alphabetical order.
    static std::vector<std::string> isoCountryCodes();
    /// "language_Script_REGION" from the components given; a region alone gives "_REGION".
    static std::string localeIdentifierFromComponents(const std::map<std::string, std::string>& components);

    const std::string& localeIdentifier() const { return identifier_; }

    /// The name of `value` in this locale's language (English when the locale names none):
    /// for the identifier key the locale `value` names ("United States" for "_US", "German
    /// (Germany)" for "de_DE"), for the country key the region `value`. None for other keys
    /// and for codes ICU has no name for. A few regions are named as the platform names them
    /// in English, where ICU's name differs:
    ///   CN "China mainland" (ICU "China"), HK "Hong Kong" (ICU "Hong Kong SAR China"),
    ///   MO "Macao" (ICU "Macao SAR China").
    std::optional<std::string> displayNameForKey(const std::string& key, const std::string& value) const;

private:
    std::string identifier_;
};

}  // namespace platform::foundation
