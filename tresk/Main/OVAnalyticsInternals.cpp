/*
 * Gives library code that holds an OVAnalytics reference access to the private operations of
 * OVAnalyticsInstance. Each forwarder downcasts its argument through self() and calls the instance
 * method of the same name, so behaviour, locking and the handling of missing collaborators are
 * decided there and not here. Nothing is stored, checked or caught on the way. A new operation
 * therefore needs a declaration in both classes and a forwarder here, with its constness matching
 * the instance's method.
 */
#include "tresk/Main/OVAnalyticsInternals.hpp"

#include <utility>

#include "tresk/Main/OVAnalyticsState.hpp"

namespace tresk {

namespace {

// Every OVAnalytics is the library's one instance.
OVAnalyticsInstance& self(OVAnalytics& analytics) { return static_cast<OVAnalyticsInstance&>(analytics); }
// The const overload lets state readers accept a const facade while reaching only const
// operations. Neither cast is checked at run time, so passing an object that is not an
// OVAnalyticsInstance would be undefined behaviour.
const OVAnalyticsInstance& self(const OVAnalytics& analytics) { return static_cast<const OVAnalyticsInstance&>(analytics); }

}  // namespace

// The dictionary is taken by value and then moved on, so a caller that passes a temporary pays for
// no copy. A caller that keeps its own dictionary gets one copy, made at this call.
void OVAnalyticsInternals::asyncLogEvent(OVAnalytics& analytics, const std::string& name, Dictionary data,
                                         std::int64_t duration, EventOptions options) {
    self(analytics).asyncLogEvent(name, std::move(data), duration, options);
}

// Chosen over the dictionary overload by its argument count: this one needs the type argument as
// well, even when it is nullopt.
void OVAnalyticsInternals::logAttribute(OVAnalytics& analytics, const std::string& name, const Value& value,
                                        std::optional<OVAnalyticsAttributeType> type) {
    self(analytics).logAttribute(name, value, type);
}

void OVAnalyticsInternals::logAttribute(OVAnalytics& analytics, const std::string& name,
                                        const std::optional<Dictionary>& data) {
    self(analytics).logAttribute(name, data);
}

void OVAnalyticsInternals::configSetRemoteNotificationCollecting(OVAnalytics& analytics, bool enabled) {
    self(analytics).configSetRemoteNotificationCollecting(enabled);
}

bool OVAnalyticsInternals::isInBackground(const OVAnalytics& analytics) { return self(analytics).isInBackground(); }
std::uint64_t OVAnalyticsInternals::sessionTimeout(const OVAnalytics& analytics) { return self(analytics).sessionTimeout(); }
std::uint64_t OVAnalyticsInternals::timeInterval(const OVAnalytics& analytics) { return self(analytics).timeInterval(); }
std::int64_t OVAnalyticsInternals::eventsBatchCount(const OVAnalytics& analytics) { return self(analytics).eventsBatchCount(); }
double OVAnalyticsInternals::sessionDuration(const OVAnalytics& analytics) { return self(analytics).sessionDuration(); }

// This accessor and samplingManager need a non-const facade because the instance's own methods are
// not const.
std::shared_ptr<AnalyticsHistoryManager> OVAnalyticsInternals::analyticsHistoryManager(OVAnalytics& analytics) {
    return self(analytics).analyticsHistoryManager();
}
std::shared_ptr<SamplingManager> OVAnalyticsInternals::samplingManager(OVAnalytics& analytics) {
    return self(analytics).samplingManager();
}
// The returned shared_ptr shares ownership, so the collaborator outlives this call even if the
// instance drops or replaces its own reference. Test it before use, as it is null until the
// pipeline is built.
std::shared_ptr<DataRepository> OVAnalyticsInternals::dataRepository(const OVAnalytics& analytics) {
    return self(analytics).dataRepository();
}
std::shared_ptr<EventsBatchSender> OVAnalyticsInternals::eventsSender(const OVAnalytics& analytics) {
    return self(analytics).eventsSender();
}
std::shared_ptr<HTTPRequestReporter> OVAnalyticsInternals::httpReporter(const OVAnalytics& analytics) {
    return self(analytics).httpReporter();
}
std::optional<std::string> OVAnalyticsInternals::currentNetworkType(const OVAnalytics& analytics) {
    return self(analytics).currentNetworkType();
}
std::shared_ptr<OVSettingsHandler> OVAnalyticsInternals::settingsHandler(const OVAnalytics& analytics) {
    return self(analytics).settingsHandler();
}
std::shared_ptr<AppStoreManager> OVAnalyticsInternals::store(const OVAnalytics& analytics) { return self(analytics).store(); }
std::shared_ptr<UserDefaultsProtocol> OVAnalyticsInternals::sharedUserDefaults(const OVAnalytics& analytics) {
    return self(analytics).sharedUserDefaults();
}
std::shared_ptr<OVExperimentsManager> OVAnalyticsInternals::experimentsManager(const OVAnalytics& analytics) {
    return self(analytics).experimentsManager();
}
// Needs a mutable facade because the first call creates the collector and stores it in the
// instance.
std::shared_ptr<SettingsMonitoringCollector> OVAnalyticsInternals::settingsMonitor(OVAnalytics& analytics) {
    return self(analytics).settingsMonitor();
}

// The caller chooses the suite here, whereas synchronizeCurrentSharedDefaults takes no suite and
// leaves the choice to the instance.
void OVAnalyticsInternals::synchronizeSharedDefaults(OVAnalytics& analytics,
                                                     const std::shared_ptr<UserDefaultsProtocol>& sharedDefaults) {
    self(analytics).synchronizeSharedDefaults(sharedDefaults);
}
void OVAnalyticsInternals::synchronizeCurrentSharedDefaults(OVAnalytics& analytics) {
    self(analytics).synchronizeCurrentSharedDefaults();
}

// Calling a handler directly runs the same instance method as the notification does, on the
// caller's thread and without posting anything, so other observers of that notification are not
// told.
void OVAnalyticsInternals::foregroundHandler(OVAnalytics& analytics) { self(analytics).foregroundHandler(); }
void OVAnalyticsInternals::backgroundHandler(OVAnalytics& analytics) { self(analytics).backgroundHandler(); }
void OVAnalyticsInternals::becomeActiveHandler(OVAnalytics& analytics) { self(analytics).becomeActiveHandler(); }
void OVAnalyticsInternals::resignActiveHandler(OVAnalytics& analytics) { self(analytics).resignActiveHandler(); }
void OVAnalyticsInternals::willTerminateHandler(OVAnalytics& analytics) { self(analytics).willTerminateHandler(); }
void OVAnalyticsInternals::changedExperimentVariantHandler(OVAnalytics& analytics) {
    self(analytics).changedExperimentVariantHandler();
}
void OVAnalyticsInternals::experimentParticipateHandler(OVAnalytics& analytics,
                                                        const platform::foundation::Notification& notification) {
    self(analytics).experimentParticipateHandler(notification);
}

}  // namespace tresk
