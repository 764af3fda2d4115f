#pragma once
// A locale and its parts, read through ICU. The current one comes from the process's locale
// settings (LC_ALL, LANG, ...); the demo and tests set it with `setCurrent`, and the user's
// list of preferred languages with `setPreferredLanguages`.
#include <optional>
#include <string>
#include <vector>

namespace platform::foundation {

class Locale {
public:
    explicit Locale(std::string identifier);

    /// The device's locale.
    static Locale current();
    /// The locale that follows the device's settings; for a value type that means asking again.
    static Locale autoupdatingCurrent() { return current(); }
    /// Driver: makes `identifier` ("fr_FR", "de", "zh_Hant_TW") the device's locale.
    static void setCurrent(std::string identifier);

    /// The user's languages in order, as language tags ("zh-Hant-TW", "en-US"); by default the
    /// current locale's.
    static std::vector<std::string> preferredLanguages();
    /// Driver.
    static void setPreferredLanguages(std::vector<std::string> languages);

    const std::string& identifier() const { return identifier_; }
    std::optional<std::string> languageCode() const;
    std::optional<std::string> scriptCode() const;
    /// The region ("FR" for fr_FR); none when the locale names no region.
    std::optional<std::string> regionCode() const;

private:
    std::string identifier_;
};

}  // namespace platform::foundation
