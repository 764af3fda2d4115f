#pragma once
// The facts about the device and the host app that event headers, uploads and settings
// requests carry. `deviceId` may block its first caller for up to 500 ms while the keychain is
// asked.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Locale.hpp"

namespace tresk {

/// Thread: any; `deviceId` may block its first caller. Callback: none. Overlap: yes (thread-safe).
class EnvironmentVariables {
public:
    virtual ~EnvironmentVariables() = default;

    /// The main bundle's short version string ("" when missing).
    virtual std::string currentVersion() = 0;
    /// Whether this launch is the first after an install.
    virtual bool isNewInstall() = 0;
    /// Whether this launch is the first after the short version changed.
    virtual bool isNewUpdate() = 0;
    virtual platform::foundation::Date appInstallDate() = 0;
    /// Now, on an update launch (as an earlier `isNewUpdate` decided); otherwise none.
    virtual std::optional<platform::foundation::Date> appUpdateDate() = 0;
    virtual std::int64_t dpi() = 0;
    virtual std::string platformString() = 0;
    /// The main bundle's build version ("" when missing).
    virtual std::string versionString() = 0;
    /// The persistent device id.
    virtual std::string deviceId() = 0;
    /// The advertising id, when the host allows it and the user allows tracking.
    virtual std::optional<std::string> idForAdvertisers() = 0;
    virtual bool trackingEnabled() = 0;
    /// The preferred language code of the current locale, or "unknown".
    virtual std::string languageCode() = 0;
    virtual std::optional<std::string> preferredLanguageCodeLocale(const platform::foundation::Locale& locale) = 0;
};

}  // namespace tresk
