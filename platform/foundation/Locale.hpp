#pragma once
// A locale and its parts, read through ICU. The current one comes from the process's locale
// settings (LC_ALL, LANG, ...); the demo and tests set it with `setCurrent`.
#include <optional>
#include <string>

namespace platform::foundation {

class Locale {
public:
    explicit Locale(std::string identifier);

    /// The device's locale.
    static Locale current();
    /// Driver: makes `identifier` ("fr_FR", "de", "zh_Hant_TW") the device's locale.
    static void setCurrent(std::string identifier);

    const std::string& identifier() const { return identifier_; }
    std::optional<std::string> languageCode() const;
    std::optional<std::string> scriptCode() const;
    /// The region ("FR" for fr_FR); none when the locale names no region.
    std::optional<std::string> regionCode() const;

private:
    std::string identifier_;
};

}  // namespace platform::foundation
