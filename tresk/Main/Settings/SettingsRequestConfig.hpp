#pragma once
// The inputs of the settings request. The facade fills it once and later changes a few fields
// from the host's threads while requests read it on the handler's caller thread, so every field
// is read and written under the config's lock. The suppliers are called (outside the lock) each
// time a request is built.
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

class SettingsRequestConfig {
public:
    using LanguageCodeSupplier = std::function<std::string()>;
    using SegmentsSupplier = std::function<std::optional<std::vector<std::string>>()>;
    using ExperimentsSupplier = std::function<std::optional<std::vector<platform::foundation::Dictionary>>()>;

    SettingsRequestConfig(platform::foundation::URL url, std::optional<std::string> appName, std::string appVersion,
                          std::string systemVersion, std::string appInstallDate, std::string platformString,
                          std::string deviceID, bool isTablet, bool isDebugModeEnabled);

    const std::string& systemVersion() const { return systemVersion_; }
    const std::string& platformString() const { return platformString_; }
    const std::string& deviceID() const { return deviceID_; }
    bool isTablet() const { return isTablet_; }

    platform::foundation::URL url() const;
    void setUrl(platform::foundation::URL url);
    std::string appName() const;
    void setAppName(std::string name);
    std::string appVersion() const;
    void setAppVersion(std::string version);
    std::string appInstallDate() const;
    void setAppInstallDate(std::string date);
    std::optional<std::string> apiKey() const;
    void setApiKey(std::optional<std::string> key);
    std::optional<std::string> versionCode() const;
    void setVersionCode(std::optional<std::string> code);
    bool isDebugModeEnabled() const;
    void setIsDebugModeEnabled(bool enabled);
    LanguageCodeSupplier languageCode() const;
    void setLanguageCode(LanguageCodeSupplier supplier);
    SegmentsSupplier segments() const;
    void setSegments(SegmentsSupplier supplier);
    ExperimentsSupplier experiments() const;
    void setExperiments(ExperimentsSupplier supplier);
    ExperimentsSupplier internalExperiments() const;
    void setInternalExperiments(ExperimentsSupplier supplier);

private:
    const std::string systemVersion_;
    const std::string platformString_;
    const std::string deviceID_;
    const bool isTablet_;

    mutable std::mutex mutex_;
    platform::foundation::URL url_;
    std::string appName_;
    std::string appVersion_;
    std::string appInstallDate_;
    std::optional<std::string> apiKey_;
    std::optional<std::string> versionCode_;
    bool isDebugModeEnabled_;
    LanguageCodeSupplier languageCode_;
    SegmentsSupplier segments_;
    ExperimentsSupplier experiments_;
    ExperimentsSupplier internalExperiments_;
};

}  // namespace tresk
