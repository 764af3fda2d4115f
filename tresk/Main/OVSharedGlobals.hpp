#pragma once
// Computes, persists and hands out the device and app facts of EnvironmentVariables over the
// library suite. Work runs on the caller's thread, except the keychain read and save, which run
// on the global queue. The install/update decision and the first resolution of the device id
// each run once, under a lock of their own.
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/Main/EnvironmentVariables.hpp"
#include "tresk/Main/HelperClasses/DeviceIdentifier.hpp"

namespace tresk {

/// Library suite: whether the host allowed the advertising identifier in this process.
inline constexpr const char* kAnalyticsIDFAAllowedKey = "kAnalyticsIDFAAllowed";

class OVSharedGlobals final : public EnvironmentVariables {
public:
    /// How long the first `deviceId` waits for the keychain before it makes a new id.
    static constexpr double kKeychainReadTimeout = 0.5;

    explicit OVSharedGlobals(UserDefaultsRef analyticsDefaults);

    std::string currentVersion() override { return currentVersion_; }
    bool isNewInstall() override;
    bool isNewUpdate() override;
    platform::foundation::Date appInstallDate() override;
    std::optional<platform::foundation::Date> appUpdateDate() override;
    std::int64_t dpi() override;
    std::string platformString() override;
    std::string versionString() override;
    std::string deviceId() override;
    std::optional<std::string> idForAdvertisers() override;
    bool trackingEnabled() override;
    std::string languageCode() override;
    std::optional<std::string> preferredLanguageCodeLocale(const platform::foundation::Locale& locale) override;

    const std::string kTreskDeviceIdKey = "kVQOrvantaDeviceIdKey";
    const std::string kTreskOldVersionKey = "ov_old_version_key";
    const std::string OV_ANALYTICS_INSTALLED_DATE = "kVQAnalyticsInstalledDate";
    const std::string OV_ANALYTICS_UPDATED_DATE = "kVQAnalyticsUpdateDate";

private:
    void setupAppState();
    /// The keychain's device id, or none when it has none or does not answer in time.
    std::optional<std::string> readKeychainDeviceId();
    void saveDeviceIdToKeychain(const std::string& value);

    UserDefaultsRef analyticsDefaults;
    std::mutex stateMutex_;
    bool newInstall = false;
    bool newUpdate = false;
    bool appStateIsDecided = false;
    std::mutex deviceIdMutex_;
    std::optional<DeviceIdentifier> kOVDeviceId;
    std::string currentVersion_;
};

}  // namespace tresk
