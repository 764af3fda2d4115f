#pragma once
// Fixed device and app facts for suites that need an EnvironmentVariables in the container
// without the preference suites and keychain behind the real one.
#include <memory>
#include <optional>
#include <string>

#include "tresk/Main/EnvironmentVariables.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"

namespace ovtest {

class StubEnvironment final : public tresk::EnvironmentVariables {
public:
    std::string deviceIdValue = "DEVICE-1";
    std::optional<std::string> advertisingId;
    platform::foundation::Date installDate{1767225600.0};

    /// A new stub, registered in the container under EnvironmentVariables.
    static std::shared_ptr<StubEnvironment> registerShared() {
        auto stub = std::make_shared<StubEnvironment>();
        tresk::DependencyResolver::shared().registerComponent<tresk::EnvironmentVariables>(stub);
        return stub;
    }

    std::string currentVersion() override { return "1.0"; }
    bool isNewInstall() override { return false; }
    bool isNewUpdate() override { return false; }
    platform::foundation::Date appInstallDate() override { return installDate; }
    std::optional<platform::foundation::Date> appUpdateDate() override { return std::nullopt; }
    std::int64_t dpi() override { return 2; }
    std::string platformString() override { return "x86_64"; }
    std::string versionString() override { return "1"; }
    std::string deviceId() override { return deviceIdValue; }
    std::optional<std::string> idForAdvertisers() override { return advertisingId; }
    bool trackingEnabled() override { return advertisingId.has_value(); }
    std::string languageCode() override { return "de"; }
    std::optional<std::string> preferredLanguageCodeLocale(const platform::foundation::Locale&) override { return "de"; }
};

}  // namespace ovtest
