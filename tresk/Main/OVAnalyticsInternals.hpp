#pragma once
// The facade's own road, kept off its public class: the library's collaborators (the automatic
// events, the debug console) and the tests reach the instance's operations and collaborators
// through these. Not installed and not exported; a host app uses the static interface.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.hpp"
#include "tresk/Main/EventOptions.hpp"
#include "tresk/Main/OVAnalyticsInstance.hpp"

namespace tresk {

// The collaborators' types are declared by the instance's header.
class OVAnalyticsInternals {
public:
    OVAnalyticsInternals() = delete;

    /// The one road of every event: returns at once, stores later on the analytics queue.
    static void asyncLogEvent(OVAnalytics& analytics, const std::string& name, platform::foundation::Dictionary data,
                              std::int64_t duration, EventOptions options);
    /// No type means overwrite.
    static void logAttribute(OVAnalytics& analytics, const std::string& name, const platform::foundation::Value& value,
                             std::optional<OVAnalyticsAttributeType> type);
    /// Entries of `data` join {"name": name}, replacing it when they hold their own "name".
    static void logAttribute(OVAnalytics& analytics, const std::string& name,
                             const std::optional<platform::foundation::Dictionary>& data);
    /// Captures the push token as the attribute "notification_token".
    static void configSetRemoteNotificationCollecting(OVAnalytics& analytics, bool enabled);

    // State.
    static bool isInBackground(const OVAnalytics& analytics);
    /// Seconds.
    static std::uint64_t sessionTimeout(const OVAnalytics& analytics);
    static std::uint64_t timeInterval(const OVAnalytics& analytics);
    static std::int64_t eventsBatchCount(const OVAnalytics& analytics);
    /// Seconds of foreground time in the current session.
    static double sessionDuration(const OVAnalytics& analytics);
    static std::shared_ptr<AnalyticsHistoryManager> analyticsHistoryManager(OVAnalytics& analytics);
    static std::shared_ptr<SamplingManager> samplingManager(OVAnalytics& analytics);
    /// The road built by `start()`; nullptr before.
    static std::shared_ptr<DataRepository> dataRepository(const OVAnalytics& analytics);
    static std::shared_ptr<EventsBatchSender> eventsSender(const OVAnalytics& analytics);
    static std::shared_ptr<HTTPRequestReporter> httpReporter(const OVAnalytics& analytics);
    /// The last type the network-type resolver reported.
    static std::optional<std::string> currentNetworkType(const OVAnalytics& analytics);
    static std::shared_ptr<OVSettingsHandler> settingsHandler(const OVAnalytics& analytics);
    /// The store manager while revenue tracking is on (the revenue debug screen reads its records).
    static std::shared_ptr<AppStoreManager> store(const OVAnalytics& analytics);
    static std::shared_ptr<OVExperimentsManager> experimentsManager(const OVAnalytics& analytics);
    /// The app-group suite while an app group is configured.
    static std::shared_ptr<UserDefaultsProtocol> sharedUserDefaults(const OVAnalytics& analytics);
    /// The settings measurements; made on first use.
    static std::shared_ptr<SettingsMonitoringCollector> settingsMonitor(OVAnalytics& analytics);
    /// Writes the identity and configuration mirror into an app-group suite.
    static void synchronizeSharedDefaults(OVAnalytics& analytics, const std::shared_ptr<UserDefaultsProtocol>& sharedDefaults);
    /// The same, into the app-group suite open at the time of the call.
    static void synchronizeCurrentSharedDefaults(OVAnalytics& analytics);

    // Lifecycle handlers (the registered notifications run these).
    static void foregroundHandler(OVAnalytics& analytics);
    static void backgroundHandler(OVAnalytics& analytics);
    static void becomeActiveHandler(OVAnalytics& analytics);
    static void resignActiveHandler(OVAnalytics& analytics);
    static void willTerminateHandler(OVAnalytics& analytics);
    static void changedExperimentVariantHandler(OVAnalytics& analytics);
    static void experimentParticipateHandler(OVAnalytics& analytics, const platform::foundation::Notification& notification);
};

}  // namespace tresk
