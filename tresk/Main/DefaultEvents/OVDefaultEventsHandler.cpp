#include "tresk/Main/DefaultEvents/OVDefaultEventsHandler.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/ProcessInfo.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/TimeZone.hpp"
#include "platform/iad/ADClient.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "platform/uikit/UIScreen.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"
#include "tresk/Main/DefaultEvents/UTMDeepLink.hpp"
#include "tresk/Main/DeviceInfo.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"
#include "tresk/Main/OVAdvertisingId.hpp"

namespace tresk {

using platform::foundation::Dictionary;
using platform::foundation::FileManager;
using platform::foundation::Value;

namespace {

constexpr std::int64_t kTrackingStateEnabled = 2;
constexpr std::int64_t kTrackingStateDisabled = 3;

/// A whole base-10 number, as the bundle version may spell one ("123", "+7"); "1.2.3" is none.
std::optional<std::int64_t> parseInteger(const std::string& text) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    if (begin == end) return std::nullopt;
    std::int64_t value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec != std::errc() || ptr != end) return std::nullopt;
    return value;
}

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

std::optional<std::int64_t> documentsCreationMilliseconds() {
    auto attributes = FileManager::attributesOfItem(platform::foundation::Sandbox::documents());
    if (!attributes) return std::nullopt;
    auto it = attributes->find(FileManager::kFileCreationDate);
    if (it == attributes->end() || !it->second.asDate()) return std::nullopt;
    double ms = std::trunc(it->second.asDate()->timeIntervalSince1970 * 1000.0);
    if (!std::isfinite(ms)) return std::nullopt;
    return static_cast<std::int64_t>(ms);
}

}  // namespace

std::shared_ptr<OVDefaultEventsHandler> OVDefaultEventsHandler::make(UserDefaultsRef analyticsDefaults,
                                                                     std::shared_ptr<AppStateProviding> appStateProvider,
                                                                     std::shared_ptr<EventLogging> logger,
                                                                     LanguageCodeSupplier languageCode) {
    return std::make_shared<OVDefaultEventsHandler>(std::move(analyticsDefaults), std::move(appStateProvider), std::move(logger),
                                                    std::move(languageCode));
}

OVDefaultEventsHandler::OVDefaultEventsHandler(UserDefaultsRef analyticsDefaults, std::shared_ptr<AppStateProviding> appStateProvider,
                                               std::shared_ptr<EventLogging> logger, LanguageCodeSupplier languageCode)
    : analyticsDefaults_(std::move(analyticsDefaults)),
      logger_(std::move(logger)),
      appStateProvider_(std::move(appStateProvider)),
      environment_(Injected<EnvironmentVariables>().wrappedValue),
      languageCode_(std::move(languageCode)) {}

void OVDefaultEventsHandler::logDefaultEvents() {
    if (!environment_ || !logger_) return;
    if (environment_->isNewInstall()) {
        Dictionary data;
        if (auto ms = documentsCreationMilliseconds()) data["install_timestamp"] = Value::integer(*ms);
        logger_->logEvent("app_install", data);
    } else if (environment_->isNewUpdate()) {
        logger_->logEvent("app_update", Dictionary{});
        environment_->appUpdateDate();  // stores the update time
    }
    if (!appStateProvider_ || appStateProvider_->state() != AppState::background) logger_->logEvent("app_open", Dictionary{});
    logAppStoreSearchInfo();
}

void OVDefaultEventsHandler::trySendUserAttributes(const std::string& app, const std::string& countryCode, bool forceSend) {
    if (!environment_ || !logger_ || !analyticsDefaults_) return;
    auto locale = platform::foundation::Locale::autoupdatingCurrent();
    std::optional<std::string> deviceLanguageCode = locale.languageCode();
    std::string facadeLanguage = languageCode_ ? languageCode_() : std::string();
    std::optional<std::string> languageCode = facadeLanguage.empty() ? deviceLanguageCode : facadeLanguage;

    if (forceSend || environment_->isNewInstall() || environment_->isNewUpdate()) {
        sendAllAttributes(app, countryCode, languageCode, deviceLanguageCode, locale.regionCode());
    } else {
        sendChangedAttributes(countryCode, languageCode, deviceLanguageCode);
    }
    trackAndCreateADID();
    trackAdvertisingEnabled();
}

void OVDefaultEventsHandler::sendAllAttributes(const std::string& app, const std::string& countryCode,
                                               const std::optional<std::string>& languageCode,
                                               const std::optional<std::string>& deviceLanguageCode,
                                               const std::optional<std::string>& regionCode) {
    auto& log = *logger_;
    auto& env = *environment_;
    auto device = DeviceInfo::shared();
    log.logAttribute("app", app);
    log.logAttribute("platform", "apple");
    log.logAttribute("manufacturer", "apple");
    log.logAttribute("os_version", platform::uikit::UIDevice::current().systemVersion());
    log.logAttribute("timezone", platform::foundation::TimeZone::current().identifier());
    log.logAttribute("device_model", device->platformString());
    log.logAttribute("device_id", env.deviceId());
    log.logAttribute("app_version", env.currentVersion());
    if (auto version = parseInteger(env.versionString())) log.logAttribute("version", Value::integer(*version));
    log.logAttribute("install_date", SharedDateFormatter::string(env.appInstallDate()));
    if (auto updated = env.appUpdateDate()) log.logAttribute("latest_update_date", SharedDateFormatter::string(*updated));
    std::optional<std::string> country = countryCode.empty() ? regionCode : countryCode;
    if (country) {
        analyticsDefaults_->setObject(Value(*country), kCountryCodeKey);
        log.logAttribute("country_code", *country);
    }
    if (languageCode) {
        analyticsDefaults_->setObject(Value(*languageCode), kLanguageCodeKey);
        log.logAttribute("language_code", *languageCode);
    }
    if (deviceLanguageCode) log.logAttribute("device_language_code", *deviceLanguageCode);
    if (auto size = internalStorageSize()) log.logAttribute("internal_storage_size", Value::integer(*size));
    log.logAttribute("is_tablet", platform::uikit::UIDevice::current().userInterfaceIdiom() == platform::uikit::UIUserInterfaceIdiom::pad);
    auto& screen = platform::uikit::UIScreen::main();
    auto bounds = screen.boundsSize();
    double scale = screen.scale();
    log.logAttribute("screen_resolution_x", Value::cgFloat(bounds.width * scale));
    log.logAttribute("screen_resolution_y", Value::cgFloat(bounds.height * scale));
    log.logAttribute("dpi", Value::integer(device->dpi()));
    log.logAttribute("device_ram_size", Value::unsignedInteger(platform::foundation::ProcessInfo::processInfo().physicalMemory()));
}

bool OVDefaultEventsHandler::storeIfChanged(const char* key, const std::string& value) {
    auto stored = analyticsDefaults_->stringForKey(key);
    if (stored && *stored == value) return false;
    analyticsDefaults_->setObject(Value(value), key);
    return true;
}

void OVDefaultEventsHandler::sendChangedAttributes(const std::string& countryCode, const std::optional<std::string>& languageCode,
                                                   const std::optional<std::string>& deviceLanguageCode) {
    if (storeIfChanged(kCountryCodeKey, countryCode)) logger_->logAttribute("country_code", upperCased(countryCode));
    if (languageCode && storeIfChanged(kLanguageCodeKey, *languageCode)) logger_->logAttribute("language_code", *languageCode);
    if (deviceLanguageCode && storeIfChanged(kDeviceLanguageCodeKey, *deviceLanguageCode))
        logger_->logAttribute("device_language_code", *deviceLanguageCode);
}

void OVDefaultEventsHandler::trackAndCreateADID() {
    auto identifier = environment_->idForAdvertisers();
    if (!identifier || identifier->empty()) return;
    auto stored = analyticsDefaults_->stringForKey(kAdvertisingIdKey);
    if (stored && *stored == *identifier) return;
    logger_->logAttribute("advertising_id", *identifier);
    analyticsDefaults_->setObject(Value(*identifier), kAdvertisingIdKey);
    analyticsDefaults_->synchronize();
}

void OVDefaultEventsHandler::trackAdvertisingEnabled() {
    bool enabled = OVAdvertisingId::isTrackingAllowed();
    advertisingEnabledState_ = enabled ? kTrackingStateEnabled : kTrackingStateDisabled;
    logger_->logAttribute("ad_tracking_enabled", enabled);
    analyticsDefaults_->setInteger(advertisingEnabledState_, kTrackingEnabledKey);
}

std::optional<std::int64_t> OVDefaultEventsHandler::internalStorageSize() {
    auto documents = platform::foundation::Sandbox::documents();
    if (documents.empty()) return 0;
    auto attributes = FileManager::attributesOfFileSystem(documents);
    if (!attributes) return 0;
    auto it = attributes->find(FileManager::kFileSystemSize);
    if (it == attributes->end() || !it->second.isNumber() || it->second.type() == Value::Type::Real) return std::nullopt;
    auto size = it->second.int64Value();
    if (!size) return std::nullopt;
    return size;
}

void OVDefaultEventsHandler::logAppAttribution(const platform::foundation::URL& deeplinkURL) {
    if (!logger_) return;
    auto link = UTMDeepLink::make(deeplinkURL);
    if (!link) return;
    Dictionary parameters = link->toDictionary();
    std::string prefix = environment_ && environment_->isNewInstall() ? "install_" : "";
    for (const auto& [name, value] : parameters) logger_->logAttribute(prefix + name, value);
    if (!parameters.empty()) logger_->logAttribute("app_attribution", parameters);
}

void OVDefaultEventsHandler::logAppStoreSearchInfo() {
    if (!environment_->isNewInstall()) return;
    std::weak_ptr<OVDefaultEventsHandler> weak = weak_from_this();
    platform::iad::ADClient().requestAttributionDetails(
        [weak](std::optional<Dictionary> details, std::optional<platform::foundation::Error> error) {
            if (error) return;
            if (auto self = weak.lock()) self->fireAdAttribution(details);
        });
}

void OVDefaultEventsHandler::fireAdAttribution(const std::optional<Dictionary>& details) {
    if (!details || details->empty()) return;
    const Dictionary* record = details->begin()->second.asDictionary();
    if (!record) return;
    auto find = [&](const char* key) -> const Value* {
        auto it = record->find(key);
        return it == record->end() ? nullptr : &it->second;
    };
    const Value* attributed = find("iad-attribution");
    if (!attributed || !attributed->asBool() || !*attributed->asBool()) return;
    if (const Value* group = find("iad-adgroup-name"); group && group->asString() && *group->asString() == "AdGroupName") return;

    logger_->logAttribute("install_source", "appstoresearch");
    if (auto json = platform::foundation::JSONSerialization::string(Value(*record)); json && !json->empty()) {
        logger_->logAttribute("install_info", *json);
    }
    if (const Value* campaign = find("iad-campaign-name"); campaign && campaign->asString() && !campaign->asString()->empty()) {
        logger_->logAttribute("install_utm_campaign", *campaign->asString());
    }
    if (const Value* keyword = find("iad-keyword"); keyword && keyword->asString() && !keyword->asString()->empty()) {
        logger_->logAttribute("install_utm_term", *keyword->asString());
    }
}

}  // namespace tresk
