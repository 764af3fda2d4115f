/*
 * Holds the settings request's inputs behind one mutex, so that they can change while a request is
 * being built. Getters hand out copies and setters move the new value in, each under its own short
 * lock. The four const fields are fixed at construction and need no lock. A lock covers one field
 * at a time, so a request built between setAppName and setAppVersion can carry the new name with
 * the old version.
 */
#include "tresk/Main/Settings/SettingsRequestConfig.hpp"

namespace tresk {

// A missing app name becomes empty text. The API key and version code start as none and the four
// suppliers start empty, and until their setters run the request creator leaves out the headers
// that depend on them.
SettingsRequestConfig::SettingsRequestConfig(platform::foundation::URL url, std::optional<std::string> appName,
                                             std::string appVersion, std::string systemVersion,
                                             std::string appInstallDate, std::string platformString,
                                             std::string deviceID, bool isTablet, bool isDebugModeEnabled)
    : systemVersion_(std::move(systemVersion)),
      platformString_(std::move(platformString)),
      deviceID_(std::move(deviceID)),
      isTablet_(isTablet),
      url_(std::move(url)),
      appName_(appName.value_or("")),
      appVersion_(std::move(appVersion)),
      appInstallDate_(std::move(appInstallDate)),
      isDebugModeEnabled_(isDebugModeEnabled) {}

// Returned by value: a reference would be read after the guard has released the mutex, while
// setUrl may be writing.
platform::foundation::URL SettingsRequestConfig::url() const {
    std::lock_guard guard(mutex_);
    return url_;
}

void SettingsRequestConfig::setUrl(platform::foundation::URL value) {
    std::lock_guard guard(mutex_);
    url_ = std::move(value);
}

std::string SettingsRequestConfig::appName() const {
    std::lock_guard guard(mutex_);
    return appName_;
}

void SettingsRequestConfig::setAppName(std::string value) {
    std::lock_guard guard(mutex_);
    appName_ = std::move(value);
}

std::string SettingsRequestConfig::appVersion() const {
    std::lock_guard guard(mutex_);
    return appVersion_;
}

void SettingsRequestConfig::setAppVersion(std::string value) {
    std::lock_guard guard(mutex_);
    appVersion_ = std::move(value);
}

std::string SettingsRequestConfig::appInstallDate() const {
    std::lock_guard guard(mutex_);
    return appInstallDate_;
}

void SettingsRequestConfig::setAppInstallDate(std::string value) {
    std::lock_guard guard(mutex_);
    appInstallDate_ = std::move(value);
}

std::optional<std::string> SettingsRequestConfig::apiKey() const {
    std::lock_guard guard(mutex_);
    return apiKey_;
}

// None removes the key, and requests built afterwards go out without the x-api-key header.
void SettingsRequestConfig::setApiKey(std::optional<std::string> value) {
    std::lock_guard guard(mutex_);
    apiKey_ = std::move(value);
}

std::optional<std::string> SettingsRequestConfig::versionCode() const {
    std::lock_guard guard(mutex_);
    return versionCode_;
}

void SettingsRequestConfig::setVersionCode(std::optional<std::string> value) {
    std::lock_guard guard(mutex_);
    versionCode_ = std::move(value);
}

bool SettingsRequestConfig::isDebugModeEnabled() const {
    std::lock_guard guard(mutex_);
    return isDebugModeEnabled_;
}

void SettingsRequestConfig::setIsDebugModeEnabled(bool value) {
    std::lock_guard guard(mutex_);
    isDebugModeEnabled_ = value;
}

// Copies the callable under the lock and lets the caller invoke it once the lock is gone. A
// supplier may therefore read this config itself, which would deadlock on this non-recursive mutex
// otherwise. The result can be empty, so test it before calling.
SettingsRequestConfig::LanguageCodeSupplier SettingsRequestConfig::languageCode() const {
    std::lock_guard guard(mutex_);
    return languageCode_;
}

void SettingsRequestConfig::setLanguageCode(LanguageCodeSupplier value) {
    std::lock_guard guard(mutex_);
    languageCode_ = std::move(value);
}

SettingsRequestConfig::SegmentsSupplier SettingsRequestConfig::segments() const {
    std::lock_guard guard(mutex_);
    return segments_;
}

void SettingsRequestConfig::setSegments(SegmentsSupplier value) {
    std::lock_guard guard(mutex_);
    segments_ = std::move(value);
}

SettingsRequestConfig::ExperimentsSupplier SettingsRequestConfig::experiments() const {
    std::lock_guard guard(mutex_);
    return experiments_;
}

void SettingsRequestConfig::setExperiments(ExperimentsSupplier value) {
    std::lock_guard guard(mutex_);
    experiments_ = std::move(value);
}

// SettingsRequestCreator consults this supplier only when the experiments supplier returns an
// empty list.
SettingsRequestConfig::ExperimentsSupplier SettingsRequestConfig::internalExperiments() const {
    std::lock_guard guard(mutex_);
    return internalExperiments_;
}

void SettingsRequestConfig::setInternalExperiments(ExperimentsSupplier value) {
    std::lock_guard guard(mutex_);
    internalExperiments_ = std::move(value);
}

}  // namespace tresk
