/*
 * Checks the region code list, how locale identifiers are put together, the display names for
 * regions and locales, and a text search that ignores case. The longer tests run over tables of
 * cases, and each failure prints the inputs of its row. Expected names are exact texts, so they
 * depend on the locale data in use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "platform/foundation/NSLocale.hpp"
#include "platform/foundation/StringSearch.hpp"

using platform::foundation::NSLocale;
using platform::foundation::NSLocaleKey;

TEST(NSLocaleTest, RegionCodesAreTheTwoLetterCodesInAlphabeticalOrder) {
    auto codes = NSLocale::isoCountryCodes();
    // A lower bound rather than an exact number, so the list may gain or lose a few regions.
    ASSERT_GT(codes.size(), 240u);
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
    EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [](const std::string& c) { return c.size() == 2; }));
    for (const char* code : {"AM", "CN", "DE", "JP", "RU", "US"})
        EXPECT_NE(std::find(codes.begin(), codes.end(), code), codes.end()) << code;
}

TEST(NSLocaleTest, IdentifiersAreMadeFromTheirComponents) {
    // Without a language the underscore before the country stays, giving "_US"; the display name
    // cases below use identifiers of this form.
    EXPECT_EQ(NSLocale::localeIdentifierFromComponents({{NSLocaleKey::countryCode, "US"}}), "_US");
    EXPECT_EQ(NSLocale::localeIdentifierFromComponents(
                  {{NSLocaleKey::languageCode, "zh"}, {NSLocaleKey::scriptCode, "Hant"}, {NSLocaleKey::countryCode, "TW"}}),
              "zh_Hant_TW");
    EXPECT_EQ(NSLocale::localeIdentifierFromComponents({}), "");
}

TEST(NSLocaleTest, DisplayNamesFollowThePlatformsEnglishNames) {
    struct Case {
        std::string locale;
        // The key tells how `value` is to be read: "_US" is a name as an identifier but gives
        // nothing as a language code.
        std::string key;
        std::string value;
        // Empty means that no name exists, as for an empty value or the unknown region in "_Q7".
        std::optional<std::string> name;
    };
    const Case cases[] = {
        {"_US", NSLocaleKey::identifier, "_US", "United States"},  // no language: English names
        {"_CN", NSLocaleKey::identifier, "_CN", "China mainland"},
        {"_HK", NSLocaleKey::identifier, "_HK", "Hong Kong"},
        {"_MO", NSLocaleKey::identifier, "_MO", "Macao"},
        {"_AM", NSLocaleKey::identifier, "_AM", "Armenia"},
        {"en_US", NSLocaleKey::identifier, "de_DE", "German (Germany)"},
        {"en", NSLocaleKey::countryCode, "CN", "China mainland"},
        {"de", NSLocaleKey::countryCode, "US", "Vereinigte Staaten"},
        {"de", NSLocaleKey::countryCode, "CN", "China"},  // the platform's spelling is English only
        {"_US", NSLocaleKey::languageCode, "_US", std::nullopt},
        {"_US", NSLocaleKey::identifier, "", std::nullopt},
        {"_US", NSLocaleKey::identifier, "_Q7", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NSLocale(c.locale).displayNameForKey(c.key, c.value), c.name) << c.locale << " " << c.key << " " << c.value;
    }
}

TEST(StringSearchTest, ContainmentIgnoresCaseByUnicodeFolding) {
    struct Case {
        const char* text;
        const char* other;
        bool contained;
    };
    // Folding can change the length: "ß" folds to "ss", so "Straße" contains "STRASSE" although it
    // has fewer letters. An empty search text counts as not contained, unlike std::string::find,
    // which finds it at position 0.
    const Case cases[] = {
        {"my_ab_test", "AB", true},  {"my_ab_test", "ab_t", true}, {"my_ab_test", "ba", false},
        {"Straße", "STRASSE", true}, {"ÉCOLE", "école", true},     {"anything", "", false},
        {"", "a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::foundation::localizedCaseInsensitiveContains(c.text, c.other), c.contained) << c.text << " / " << c.other;
}
