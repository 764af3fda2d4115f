#pragma once
// The events and user attributes the library produces by itself once per launch: install or
// update, open, the device and app attributes (in full on install, update or when forced,
// otherwise only the country and language codes that changed), the advertising id when it
// changed and the tracking permission; and the install attribution from deep-link campaign
// parameters and search ads.
//
// Threads: made, and `logDefaultEvents` / `trySendUserAttributes` run, on the analytics queue;
// `logAppAttribution` runs on the caller's thread and the search-ads answer on a platform
// thread, all handing their attributes to the thread-safe logger. The handler's preference keys
// go through the thread-safe preferences interface.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/Main/DefaultEvents/EventLogging.hpp"
#include "tresk/Main/EnvironmentVariables.hpp"
#include "tresk/Main/HelperClasses/AppStateProviding.hpp"

namespace tresk {

class OVDefaultEventsHandler : public std::enable_shared_from_this<OVDefaultEventsHandler> {
public:
    static constexpr const char* kCountryCodeKey = "ovanalaytics_lib_country_code_path";
    static constexpr const char* kLanguageCodeKey = "ovanalaytics_lib_language_code_path";
    static constexpr const char* kDeviceLanguageCodeKey = "ovanalaytics_lib_device_language_code_path";
    static constexpr const char* kAdvertisingIdKey = "kAdvertisingIdKey";
    static constexpr const char* kTrackingEnabledKey = "kTrackingEnabledKey";

    /// The facade's language code, which wins over the locale's when not empty.
    using LanguageCodeSupplier = std::function<std::string()>;

    /// Resolves the environment from the component container. Made shared, since the
    /// search-ads answer reaches the handler through a weak reference.
    static std::shared_ptr<OVDefaultEventsHandler> make(UserDefaultsRef analyticsDefaults,
                                                        std::shared_ptr<AppStateProviding> appStateProvider,
                                                        std::shared_ptr<EventLogging> logger,
                                                        LanguageCodeSupplier languageCode = nullptr);
    OVDefaultEventsHandler(UserDefaultsRef analyticsDefaults, std::shared_ptr<AppStateProviding> appStateProvider,
                           std::shared_ptr<EventLogging> logger, LanguageCodeSupplier languageCode);
    virtual ~OVDefaultEventsHandler() = default;

    /// "app_install" or "app_update", then "app_open" unless in the background; then asks
    /// search ads for the attribution of a fresh install.
    virtual void logDefaultEvents();
    virtual void trySendUserAttributes(const std::string& app, const std::string& countryCode, bool forceSend);
    /// The link's campaign parameters as attributes ("install_" first on a fresh install) and
    /// all of them together as "app_attribution".
    virtual void logAppAttribution(const platform::foundation::URL& deeplinkURL);

    /// The search-ads answer: attributes only for an attributed install whose ad group is not
    /// the placeholder "AdGroupName". Runs on the thread the answer arrives on.
    void fireAdAttribution(const std::optional<platform::foundation::Dictionary>& details);

    std::int64_t advertisingEnabledState() const { return advertisingEnabledState_; }

private:
    void sendAllAttributes(const std::string& app, const std::string& countryCode,
                           const std::optional<std::string>& languageCode, const std::optional<std::string>& deviceLanguageCode,
                           const std::optional<std::string>& regionCode);
    void sendChangedAttributes(const std::string& countryCode, const std::optional<std::string>& languageCode,
                               const std::optional<std::string>& deviceLanguageCode);
    /// Stores `value` under `key` and tells when it differs from what was stored.
    bool storeIfChanged(const char* key, const std::string& value);
    void trackAndCreateADID();
    void trackAdvertisingEnabled();
    std::optional<std::int64_t> internalStorageSize();
    void logAppStoreSearchInfo();

    UserDefaultsRef analyticsDefaults_;
    std::shared_ptr<EventLogging> logger_;
    std::shared_ptr<AppStateProviding> appStateProvider_;
    std::shared_ptr<EnvironmentVariables> environment_;
    LanguageCodeSupplier languageCode_;
    std::atomic<std::int64_t> advertisingEnabledState_{0};
};

}  // namespace tresk
