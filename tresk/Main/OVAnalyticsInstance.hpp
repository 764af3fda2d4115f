#pragma once
// The facade's one instance: its state and the operations that the static interface of
// `OVAnalytics` forwards to. Private to the library: the public class names none of it, so the
// installed header stays free of the library's internal types. `OVAnalytics::shared()` is this
// object; OVAnalyticsInternals reaches its operations from an `OVAnalytics&`.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/Main/EventOptions.hpp"
#include "tresk/Main/OVAnalytics.hpp"

namespace platform::foundation {
struct Notification;
}

namespace tresk {

class AnalyticsHistoryManager;
struct LoggedEvent;
class AppStoreManager;
class DataRepository;
class EventsBatchSender;
class HTTPRequestReporter;
class OVExperimentsManager;
class OVSettingsHandler;
class SamplingManager;
class SettingsMonitoringCollector;
class SettingsMonitoringMetrics;
class UserDefaultsProtocol;

class OVAnalyticsInstance final : public OVAnalytics, public std::enable_shared_from_this<OVAnalyticsInstance> {
public:
    /// The fields behind the instance's lock (OVAnalyticsState.hpp).
    struct State;
    struct PostponedCall;

    /// The one instance, created (with its whole set-up) by the first caller; what
    /// `OVAnalytics::shared()` hands out.
    static std::shared_ptr<OVAnalyticsInstance> instance();

    ~OVAnalyticsInstance();
    OVAnalyticsInstance(const OVAnalyticsInstance&) = delete;
    OVAnalyticsInstance& operator=(const OVAnalyticsInstance&) = delete;

private:
    // The static interface and the library's own road (documented where the library and its
    // tests reach it: OVAnalyticsInternals).
    friend class OVAnalytics;
    friend class OVAnalyticsInternals;

    void asyncLogEvent(const std::string& name, platform::foundation::Dictionary data, std::int64_t duration,
                       EventOptions options);
    /// The same for data the caller keeps: it is copied only when it must be (before `start()`,
    /// or to enrich it); otherwise it is written as its stored payload at once, in one piece.
    void asyncLogEventCopying(const std::string& name, const platform::foundation::Dictionary& data, std::int64_t duration,
                              EventOptions options);
    void logAttribute(const std::string& name, const platform::foundation::Value& value,
                      std::optional<OVAnalyticsAttributeType> type);
    void logAttribute(const std::string& name, const std::optional<platform::foundation::Dictionary>& data);
    void configSetRemoteNotificationCollecting(bool enabled);

    // State.
    bool isInBackground() const;
    std::uint64_t sessionTimeout() const;
    std::uint64_t timeInterval() const;
    std::int64_t eventsBatchCount() const;
    double sessionDuration() const;
    std::shared_ptr<AnalyticsHistoryManager> analyticsHistoryManager();
    std::shared_ptr<SamplingManager> samplingManager();
    std::shared_ptr<DataRepository> dataRepository() const;
    std::shared_ptr<EventsBatchSender> eventsSender() const;
    std::shared_ptr<HTTPRequestReporter> httpReporter() const;
    std::optional<std::string> currentNetworkType() const;
    std::shared_ptr<OVSettingsHandler> settingsHandler() const;
    std::shared_ptr<AppStoreManager> store() const;
    std::shared_ptr<OVExperimentsManager> experimentsManager() const;
    std::shared_ptr<UserDefaultsProtocol> sharedUserDefaults() const;
    std::shared_ptr<SettingsMonitoringCollector> settingsMonitor();
    void synchronizeSharedDefaults(const std::shared_ptr<UserDefaultsProtocol>& sharedDefaults);
    void synchronizeCurrentSharedDefaults();

    // Lifecycle handlers (the registered notifications run these).
    void foregroundHandler();
    void backgroundHandler();
    void becomeActiveHandler();
    void resignActiveHandler();
    void willTerminateHandler();
    void changedExperimentVariantHandler();
    void experimentParticipateHandler(const platform::foundation::Notification& notification);

    OVAnalyticsInstance();

    void setup();
    void checkVersion();
    void setupFeaturesAllowance();
    void clearPIISettings();
    void setupObservers();
    void setupRemoteSettings();
    /// One field, read under the facade's lock.
    template <typename T>
    T field(T State::*member) const;
    void setupAnalytics();
    void startPipeline();
    void startNewMeasurement();
    /// Bracket `setup()`: the start-up measurement covers it and the settings cache load.
    void startInitMeasurement();
    void finishInitMeasurement();
    void collectMetrics();
    void finishSettingsMeasurement();
    void finishedMeasurement(const std::shared_ptr<SettingsMonitoringMetrics>& metrics);
    void createRemoteSettingsRequestConfigIfNeeded();
    /// Participation is recorded, then the forced variant or the cached settings answer.
    std::optional<platform::foundation::Value> settingValue(const std::string& key);
    std::optional<platform::foundation::Value> getExperimentSettings(const std::string& key);
    std::string currentLanguageCode();
    std::string installDateString();
    std::string storedCountryCode();
    std::optional<std::vector<platform::foundation::Dictionary>> currentExperimentsList();
    // Shared by the static interface and the settings application.
    void applySegments(const std::optional<std::vector<std::string>>& segments);
    void applyExperiments(const std::optional<std::vector<platform::foundation::Dictionary>>& experiments);
    void applyUserID(const std::optional<std::string>& userID);
    void applyHttpReportEnabled(bool enabled);
    void applyDebugModeEnabled(bool enabled);
    void applyAnalyticsURL(const platform::foundation::URL& url);
    void applyHttpReporterURL(const platform::foundation::URL& url);
    void startSession();
    std::string generateSessionID();
    void setSessionID(const std::string& sessionID);
    void setIsInBackground(bool inBackground);
    /// Hands an event to the analytics queue (in a batch, see EventInbox): `fill` writes it into
    /// the inbox's record.
    template <typename Fill>
    void postEvent(Fill&& fill);
    /// The analytics queue's half of the event calls, for a run of one batch in call order (the
    /// records' fields may be moved out).
    void storeEvents(std::span<LoggedEvent> events);
    void submitToSender(std::function<void(EventsBatchSender&)> action);

    std::unique_ptr<State> state_;
};

}  // namespace tresk
