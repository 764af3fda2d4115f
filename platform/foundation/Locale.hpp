#pragma once
// Locales by identifier ("en_US", "zh-Hant-TW"), their language, script and region codes as
// ICU reads them, the device's current locale and its list of preferred languages (both set
// by the demo or a test; by default taken from the process environment).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::foundation {

class Locale {
public:
    explicit Locale(std::string identifier);

    /// The device's locale now; the auto-updating locale follows later changes, which for a
    /// value type means asking again, so both give the same.
    static Locale current();
    static Locale autoupdatingCurrent() { return current(); }
    /// The user's languages in order, as language tags ("zh-Hant-TW", "en-US").
    static std::vector<std::string> preferredLanguages();

    // Driver.
    static void setCurrent(std::string identifier);
    static void setPreferredLanguages(std::vector<std::string> languages);

    const std::string& identifier() const { return identifier_; }
    std::optional<std::string> languageCode() const { return language_; }
    std::optional<std::string> scriptCode() const { return script_; }
    std::optional<std::string> regionCode() const { return region_; }

private:
    std::string identifier_;
    std::optional<std::string> language_;
    std::optional<std::string> script_;
    std::optional<std::string> region_;
};

}  // namespace platform::foundation
