#pragma once
// The facade's shared state, seen by the files that implement `OVAnalytics`: one lock, the
// collaborators and the fields it guards. Private to the library.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"
#include "tresk/DB/DataRepository.hpp"
#include "tresk/DB/Defines/Defines.hpp"
#include "tresk/DB/OVExperimentsManager.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/AnalyticsSenders/SenderDefaults.hpp"
#include "tresk/Main/AppNotificationsListener.hpp"
#include "tresk/Main/DefaultEvents/AnalyticsHistoryManager.hpp"
#include "tresk/Main/DefaultEvents/OVDefaultEventsHandler.hpp"
#include "tresk/Main/EnvironmentVariables.hpp"
#include "tresk/Main/EventInbox.hpp"
#include "tresk/Main/HelperClasses/SubscriptionStatusStore.hpp"
#include "tresk/Revenue/AppStoreManager.hpp"
#include "tresk/Main/HelperClasses/UserDefaultsReplication.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/LocationResolver.hpp"
#include "tresk/Main/OVAnalyticsInstance.hpp"
#include "tresk/Main/OVNetworkTypeResolver.hpp"
#include "tresk/Main/OVTimeLogger.hpp"
#include "tresk/Main/Settings/OVSettingsHandler.hpp"
#include "tresk/Main/Settings/SamplingManager.hpp"
#include "tresk/Main/Settings/SettingsMonitoringCollector.hpp"

namespace tresk {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::URL;
using platform::foundation::Value;

namespace facade {

/// The list when every element is text.
inline std::optional<std::vector<std::string>> stringList(const std::optional<Value>& value) {
    if (!value || !value->asArray()) return std::nullopt;
    std::vector<std::string> list;
    for (const auto& item : *value->asArray()) {
        if (!item.asString()) return std::nullopt;
        list.push_back(*item.asString());
    }
    return list;
}

/// URLs without a host are refused everywhere the facade takes one.
inline bool validHost(const URL& url) { return url.host() && !url.host()->empty(); }

// The static interface reaches the instance and its state under these names.
using State = OVAnalyticsInstance::State;
inline std::shared_ptr<OVAnalyticsInstance> instance() { return OVAnalyticsInstance::instance(); }

}  // namespace facade

struct OVAnalyticsInstance::PostponedCall {
    std::string name;
    Dictionary data;
    std::int64_t duration;
    EventOptions options;
};

// Everything the caller's threads, the main thread and the analytics queue share, behind
// `mutex`. Collaborators are read out as snapshots and called after the lock is let go.
struct OVAnalyticsInstance::State {
    mutable std::mutex mutex;
    // Serialises handing the configuration to the collaborators (the host's configuration calls
    // and the settings application), so that neither can push values older than the other's.
    // Taken before `mutex`, never while holding it; nothing under it calls host code.
    std::mutex configMutex;

    // Set during creation, before the instance is shared; constant afterwards.
    std::shared_ptr<SubscriptionStatusStore> subscriptionStatusStore = std::make_shared<SubscriptionStatusStore>();
    UserDefaultsRef analyticsDefaults = PlatformUserDefaults::ovanalytics();
    std::shared_ptr<UserDefaultsReplication> comboDefaults;
    std::shared_ptr<EnvironmentVariables> environmentVariables;
    std::shared_ptr<LocationResolver> locationResolver;
    std::shared_ptr<OVExperimentsManager> experimentsManager;
    std::shared_ptr<OVSettingsHandler> settingsHandler;
    std::shared_ptr<AppNotificationsListener> notificationListener =
        std::make_shared<AppNotificationsListener>(platform::foundation::NotificationCenter::defaultCenter());

    // Guarded by `mutex` from here on.
    UserDefaultsRef sharedUserDefaults;
    std::shared_ptr<EventsBatchSender> eventsSender;
    std::shared_ptr<DataRepository> dataRepository;
    std::shared_ptr<OVNetworkTypeResolving> networkTypeResolver;
    std::shared_ptr<HTTPRequestReporter> httpReporter;
    std::shared_ptr<DigitalSignatureBuilder> digitalSignatureBuilder;
    std::shared_ptr<OVTimeLogger> sessionTimeLogger;
    std::shared_ptr<OVDefaultEventsHandler> defaultEventHandler;
    std::shared_ptr<AnalyticsHistoryManager> analyticsHistoryManager;
    std::shared_ptr<SamplingManager> samplingManager;
    std::shared_ptr<AppStoreManager> store;  // released outside the lock: its teardown stops observers

    std::string sessionID;
    std::uint64_t sessionTimeout = SenderDefaults::kSessionTimeoutSeconds;
    std::optional<std::string> appName;
    std::optional<std::string> groupName;
    std::string marketName = "apple";
    std::optional<std::string> encryptionSecretKey;
    URL defaultURL = Defines::getAnalyticUrl();
    std::optional<URL> customURL;
    URL defaultReportURL = Defines::getHttpReportsUrl();
    std::optional<URL> customReportURL;
    std::optional<std::string> apiKey;
    std::uint64_t timeInterval = 0;
    std::int64_t eventsBatchCount = SenderDefaults::kBatchSizeItems;
    std::optional<std::string> userID;
    bool isNetworkMonitoringEnabled = false;
    bool isDebugModeEnabled = false;
    bool isAnalyticsEnabled = true;
    bool isDirectSendEnabled = false;
    bool isAttributeLoggingEnabled = false;
    OVAnalyticsDebugConsoleLoggingType consoleLoggingType = OVAnalyticsDebugConsoleLoggingType::none;
    bool sessionStarted = false;
    std::optional<std::string> currentNetworkType;
    std::optional<double> backgroundEnteredAt;
    bool isInBackground = false;
    EventCallback eventCallback;
    AttributeCallback attributeCallback;
    // Whether either of the two is set, written with them: an event call reads it without the
    // lock, and takes the lock to copy them only when one is set.
    std::atomic<bool> hasEventCallbacks{false};
    SessionIDCallback sessionIDCallback;

    // `start()` ran (the road is built or being built); a second call is ignored.
    bool startRequested = false;
    // The road is built: from here on event calls go to the analytics queue. Changes together
    // with the postponed list, under `mutex`; once true, an event call reads it without the lock.
    std::atomic<bool> pipelineBuilt{false};
    std::deque<PostponedCall> postponedLogEvenCalls;
    std::size_t droppedPostponedCalls = 0;
    // Event calls on their way to the analytics queue (behind a lock of its own).
    EventInbox eventInbox;
    // The first session of this process has run (its one-time steps are done).
    bool firstSessionDone = false;

    // Configuration kept for later subsystems and the settings measurement (guarded by `mutex`).
    std::vector<std::string> segments;
    bool isRevenueDebugEnabled = false;
    std::vector<std::string> appProductIds;
    std::set<std::string> replicatedGroups;
    bool isSettingsMetricsEnabled = true;
    std::shared_ptr<SettingsMonitoringCollector> settingsMonitor;
};


template <typename T>
T OVAnalyticsInstance::field(T State::*member) const {
    std::lock_guard lock(state_->mutex);
    return (*state_).*member;
}

}  // namespace tresk
