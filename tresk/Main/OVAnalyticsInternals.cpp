#include "tresk/Main/OVAnalyticsInternals.hpp"

#include <utility>

#include "tresk/Main/OVAnalyticsState.hpp"

namespace tresk {

void OVAnalyticsInternals::asyncLogEvent(OVAnalytics& analytics, const std::string& name, Dictionary data,
                                         std::int64_t duration, EventOptions options) {
    analytics.asyncLogEvent(name, std::move(data), duration, options);
}

void OVAnalyticsInternals::logAttribute(OVAnalytics& analytics, const std::string& name, const Value& value,
                                        std::optional<OVAnalyticsAttributeType> type) {
    analytics.logAttribute(name, value, type);
}

void OVAnalyticsInternals::logAttribute(OVAnalytics& analytics, const std::string& name,
                                        const std::optional<Dictionary>& data) {
    analytics.logAttribute(name, data);
}

void OVAnalyticsInternals::configSetRemoteNotificationCollecting(OVAnalytics& analytics, bool enabled) {
    analytics.configSetRemoteNotificationCollecting(enabled);
}

bool OVAnalyticsInternals::isInBackground(const OVAnalytics& analytics) { return analytics.isInBackground(); }
std::uint64_t OVAnalyticsInternals::sessionTimeout(const OVAnalytics& analytics) { return analytics.sessionTimeout(); }
std::uint64_t OVAnalyticsInternals::timeInterval(const OVAnalytics& analytics) { return analytics.timeInterval(); }
std::int64_t OVAnalyticsInternals::eventsBatchCount(const OVAnalytics& analytics) { return analytics.eventsBatchCount(); }
double OVAnalyticsInternals::sessionDuration(const OVAnalytics& analytics) { return analytics.sessionDuration(); }

std::shared_ptr<AnalyticsHistoryManager> OVAnalyticsInternals::analyticsHistoryManager(OVAnalytics& analytics) {
    return analytics.analyticsHistoryManager();
}
std::shared_ptr<SamplingManager> OVAnalyticsInternals::samplingManager(OVAnalytics& analytics) {
    return analytics.samplingManager();
}
std::shared_ptr<DataRepository> OVAnalyticsInternals::dataRepository(const OVAnalytics& analytics) {
    return analytics.dataRepository();
}
std::shared_ptr<EventsBatchSender> OVAnalyticsInternals::eventsSender(const OVAnalytics& analytics) {
    return analytics.eventsSender();
}
std::shared_ptr<HTTPRequestReporter> OVAnalyticsInternals::httpReporter(const OVAnalytics& analytics) {
    return analytics.httpReporter();
}
std::optional<std::string> OVAnalyticsInternals::currentNetworkType(const OVAnalytics& analytics) {
    return analytics.currentNetworkType();
}
std::shared_ptr<OVSettingsHandler> OVAnalyticsInternals::settingsHandler(const OVAnalytics& analytics) {
    return analytics.settingsHandler();
}
std::shared_ptr<AppStoreManager> OVAnalyticsInternals::store(const OVAnalytics& analytics) { return analytics.store(); }
std::shared_ptr<UserDefaultsProtocol> OVAnalyticsInternals::sharedUserDefaults(const OVAnalytics& analytics) {
    return analytics.sharedUserDefaults();
}
std::shared_ptr<OVExperimentsManager> OVAnalyticsInternals::experimentsManager(const OVAnalytics& analytics) {
    return analytics.experimentsManager();
}
std::shared_ptr<SettingsMonitoringCollector> OVAnalyticsInternals::settingsMonitor(OVAnalytics& analytics) {
    return analytics.settingsMonitor();
}

void OVAnalyticsInternals::synchronizeSharedDefaults(OVAnalytics& analytics,
                                                     const std::shared_ptr<UserDefaultsProtocol>& sharedDefaults) {
    analytics.synchronizeSharedDefaults(sharedDefaults);
}
void OVAnalyticsInternals::synchronizeCurrentSharedDefaults(OVAnalytics& analytics) {
    analytics.synchronizeCurrentSharedDefaults();
}

void OVAnalyticsInternals::foregroundHandler(OVAnalytics& analytics) { analytics.foregroundHandler(); }
void OVAnalyticsInternals::backgroundHandler(OVAnalytics& analytics) { analytics.backgroundHandler(); }
void OVAnalyticsInternals::becomeActiveHandler(OVAnalytics& analytics) { analytics.becomeActiveHandler(); }
void OVAnalyticsInternals::resignActiveHandler(OVAnalytics& analytics) { analytics.resignActiveHandler(); }
void OVAnalyticsInternals::willTerminateHandler(OVAnalytics& analytics) { analytics.willTerminateHandler(); }
void OVAnalyticsInternals::changedExperimentVariantHandler(OVAnalytics& analytics) {
    analytics.changedExperimentVariantHandler();
}
void OVAnalyticsInternals::experimentParticipateHandler(OVAnalytics& analytics,
                                                        const platform::foundation::Notification& notification) {
    analytics.experimentParticipateHandler(notification);
}

}  // namespace tresk
