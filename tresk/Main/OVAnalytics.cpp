#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsState.hpp"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <cmath>
#include <deque>
#include <mutex>

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/ApplicationNotifications.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/EventsDataCollector.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Core/Logger/RefusedCallLog.hpp"
#include "tresk/Core/NetworkSession.hpp"
#include "tresk/Crypto/DigitalSignatureBuilder.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/DB/Defines/Defines.hpp"
#include "tresk/DB/OVExperimentsManager.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreator.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsSignedRequestCreator.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/AnalyticsSenders/HttpReportsDataCollector.hpp"
#include "tresk/Main/AppNotificationsListener.hpp"
#include "tresk/Main/Categories/UIViewControllerPresentation.hpp"
#include "tresk/Main/DefaultEvents/AnalyticsHistoryManager.hpp"
#include "tresk/Main/DefaultEvents/AnalyticsLogger.hpp"
#include "tresk/Main/DefaultEvents/OVDefaultEventsHandler.hpp"
#include "tresk/Main/HelperClasses/AppStateProvider.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"
#include "tresk/Main/HelperClasses/SubscriptionStatusStore.hpp"
#include "tresk/Main/HelperClasses/UserDefaultsReplication.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/HttpReporter/ReporterRequestCompletionListener.hpp"
#include "tresk/Main/LocationResolver.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"
#include "tresk/Main/OVAnalyticsKeys.hpp"
#include "tresk/Main/OVNetworkTypeResolver.hpp"
#include "tresk/Main/OVSharedGlobals.hpp"
#include "tresk/Main/OVTimeLogger.hpp"
#include "tresk/Main/PlatformGeocoder.hpp"
#include "tresk/Main/PlatformLocationManager.hpp"
#include "tresk/Main/Settings/OVSettingsHandler.hpp"
#include "tresk/Main/Settings/SamplingManager.hpp"
#include "tresk/Main/Swizzling/UIApplicationDelegateSwizzle.hpp"
#include "tresk/Main/TelephonyRadioInfoProvider.hpp"
#include "tresk/Main/VersionMigrator.hpp"

namespace tresk {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Notification;
using platform::foundation::URL;
using platform::foundation::Value;

namespace {

constexpr const char* kAttributeEventName = "analytics_attribute_type";
constexpr const char* kBackgroundStateKey = "kBackgroundStateKey";
constexpr const char* kLibDataVersionKey = "lib_data_version_key";
constexpr int kLibDataVersion = 2;

double now() { return platform::dispatch::Clock::current()->now(); }

// Never destroyed: work still running on the library's queues while the process exits asks
// for the shared instance.
struct SharedHolder {
    std::mutex mutex;
    std::shared_ptr<OVAnalytics> instance;  // guarded by mutex
};
SharedHolder& sharedHolder() {
    static auto* holder = new SharedHolder;
    return *holder;
}
std::atomic<bool> gLazyInitializationAllowed{false};
std::atomic<bool> gRemoteNotificationTokenCollectingAllowed{true};

// A new process starts without the facade; its queued work keeps an old one alive until done.
const platform::testing::ResetHook resetShared([] {
    std::shared_ptr<OVAnalytics> old;
    {
        std::lock_guard lock(sharedHolder().mutex);
        old = std::move(sharedHolder().instance);
    }
    gLazyInitializationAllowed.store(false);
    gRemoteNotificationTokenCollectingAllowed.store(true);
});

// Read from the application's atomic state rather than through a hop to the main thread: the
// creating thread holds the creation lock, which the main thread may be waiting for.
bool applicationIsInBackground() {
    return platform::uikit::UIApplication::shared().applicationState() == platform::uikit::UIApplicationState::background;
}

std::string upperCased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

/// The decimal integer the host's user id spells, if it spells one.
std::optional<std::int64_t> numericUserID(const std::optional<std::string>& userID) {
    if (!userID || userID->empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* first = userID->data();
    const char* last = first + userID->size();
    if (*first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

}  // namespace

using facade::stringList;
using facade::validHost;

// --- Instance ---------------------------------------------------------------------------------

std::shared_ptr<OVAnalytics> OVAnalytics::shared() {
    auto& holder = sharedHolder();
    std::lock_guard lock(holder.mutex);
    if (!holder.instance) {
        // Set up before it is shared, so every caller sees a finished instance.
        std::shared_ptr<OVAnalytics> instance(new OVAnalytics());
        instance->startInitMeasurement();
        instance->setup();
        instance->finishInitMeasurement();
        holder.instance = std::move(instance);
    }
    return holder.instance;
}

bool OVAnalytics::isLazyInitializationAllowed() { return gLazyInitializationAllowed.load(); }
void OVAnalytics::setIsLazyInitializationAllowed(bool allowed) { gLazyInitializationAllowed.store(allowed); }
bool OVAnalytics::isRemoteNotificationTokenCollectingAllowed() { return gRemoteNotificationTokenCollectingAllowed.load(); }
void OVAnalytics::setIsRemoteNotificationTokenCollectingAllowed(bool allowed) {
    gRemoteNotificationTokenCollectingAllowed.store(allowed);
    shared()->configSetRemoteNotificationCollecting(allowed);
}

OVAnalytics::OVAnalytics() : state_(std::make_unique<State>()) {
    state_->isInBackground = applicationIsInBackground();
}

OVAnalytics::~OVAnalytics() = default;

void OVAnalytics::setup() {
    State& s = *state_;
    checkVersion();
    s.comboDefaults = std::make_shared<UserDefaultsReplication>(s.analyticsDefaults);
    s.environmentVariables = std::make_shared<OVSharedGlobals>(s.analyticsDefaults);
    DependencyResolver::shared().registerComponent<EnvironmentVariables>(s.environmentVariables);
    s.locationResolver = LocationResolver::make(s.comboDefaults, std::make_shared<PlatformLocationManager>(),
                                                std::make_shared<PlatformGeocoder>());
    DependencyResolver::shared().registerComponent<OVSettingsLocationProviding>(s.locationResolver);
    setupFeaturesAllowance();
    configSetRemoteNotificationCollecting(isRemoteNotificationTokenCollectingAllowed());
    clearPIISettings();
    setupObservers();

    OVExperimentsManager::ActiveExperiments active;
    if (auto stored = s.analyticsDefaults->objectForKey(kActiveExperimentsKey); stored && stored->asDictionary()) {
        for (const auto& [name, mark] : *stored->asDictionary()) {
            if (!mark.asBool()) {
                active.clear();
                break;
            }
            active[name] = *mark.asBool();
        }
    }
    s.experimentsManager = std::make_shared<OVExperimentsManager>(s.analyticsDefaults);
    s.experimentsManager->setActiveExperiments(std::move(active));

    setupRemoteSettings();
    if (isLazyInitializationAllowed()) {
        std::weak_ptr<OVAnalytics> weak = weak_from_this();
        NamedQueues::analytics()->async([weak] {
            auto self = weak.lock();
            if (!self || !self->state_->settingsHandler) return;
            self->state_->settingsHandler->load();
            self->synchronizeCurrentSharedDefaults();  // the mirror now carries the loaded settings
        });
    } else {
        s.settingsHandler->load();
        setupAnalytics();
    }
}

void OVAnalytics::checkVersion() {
    auto standard = std::make_shared<PlatformUserDefaults>(platform::foundation::UserDefaults::standard());
    if (standard->integerForKey(kLibDataVersionKey) < kLibDataVersion) state_->analyticsDefaults->removeObjectForKey(kExperimentsKey);
    standard->setInteger(kLibDataVersion, kLibDataVersionKey);
}

void OVAnalytics::setupFeaturesAllowance() {
    State& s = *state_;
    const UserDefaultsRef& defaults = s.analyticsDefaults;
    defaults->registerDefaults(Dictionary{
        {Defines::kOVEnableAnalytics, Value(s.isAnalyticsEnabled)},
        {Defines::kOVEnableAnalyticsDebugMode, Value(s.isDebugModeEnabled)},
        {Defines::kOVEnableNetworkMonitoring, Value(s.isNetworkMonitoringEnabled)},
        {Defines::kEnableDirectSend, Value(s.isDirectSendEnabled)},
        {Defines::kOVEnableAttributesLogging, Value(s.isAttributeLoggingEnabled)},
        {Defines::kOVConsoleDebugLogging, Value(static_cast<unsigned>(s.consoleLoggingType))},
    });
    auto readBool = [&](const char* key, bool& field) {
        if (auto value = defaults->objectForKey(key); value && value->asBool()) field = *value->asBool();
    };
    readBool(Defines::kOVEnableAnalytics, s.isAnalyticsEnabled);
    readBool(Defines::kOVEnableAnalyticsDebugMode, s.isDebugModeEnabled);
    readBool(Defines::kOVEnableNetworkMonitoring, s.isNetworkMonitoringEnabled);
    readBool(Defines::kEnableDirectSend, s.isDirectSendEnabled);
    readBool(Defines::kOVEnableAttributesLogging, s.isAttributeLoggingEnabled);
    if (auto value = defaults->objectForKey(Defines::kOVConsoleDebugLogging); value && !value->asBool()) {
        if (auto raw = value->uint64Value(); raw && *raw <= 2) {
            s.consoleLoggingType = static_cast<OVAnalyticsDebugConsoleLoggingType>(*raw);
            DebugMessageLogger::shared().changeTo(s.consoleLoggingType);
        }
    }
}

void OVAnalytics::clearPIISettings() {
    // The advertising-id permission is given again in every process.
    state_->analyticsDefaults->removeObjectForKey(kAnalyticsIDFAAllowedKey);
}

void OVAnalytics::setupObservers() {
    auto& listener = *state_->notificationListener;
    listener.setState(AppNotificationsListeningState::postponed);
    std::weak_ptr<OVAnalytics> weak = weak_from_this();
    auto on = [&](const char* name, void (OVAnalytics::*handler)()) {
        listener.registerObserverNotificationName(name, [weak, handler](const Notification&) {
            if (auto self = weak.lock()) ((*self).*handler)();
        });
    };
    on(platform::uikit::UIApplicationWillEnterForegroundNotification, &OVAnalytics::foregroundHandler);
    on(platform::uikit::UIApplicationDidEnterBackgroundNotification, &OVAnalytics::backgroundHandler);
    on(platform::uikit::UIApplicationDidBecomeActiveNotification, &OVAnalytics::becomeActiveHandler);
    on(platform::uikit::UIApplicationWillResignActiveNotification, &OVAnalytics::resignActiveHandler);
    on(platform::uikit::UIApplicationWillTerminateNotification, &OVAnalytics::willTerminateHandler);
    on(kChangedExperimentVariantNotification, &OVAnalytics::changedExperimentVariantHandler);
    listener.registerObserverNotificationName(kExperimentParticipateNotification, [weak](const Notification& notification) {
        if (auto self = weak.lock()) self->experimentParticipateHandler(notification);
    });
}

void OVAnalytics::setupRemoteSettings() {
    State& s = *state_;
    s.settingsHandler = OVSettingsHandler::make(platform::dispatch::DispatchQueue::main(), s.analyticsDefaults,
                                                s.locationResolver, s.subscriptionStatusStore);
    s.settingsHandler->setSettingsMetrics(settingsMonitor()->metrics());
    std::weak_ptr<OVAnalytics> weak = weak_from_this();
    s.settingsHandler->setFetchingSuccessCallback([weak] {
        if (auto self = weak.lock()) self->finishSettingsMeasurement();
    });
}

void OVAnalytics::configSetRemoteNotificationCollecting(bool enabled) {
    std::weak_ptr<OVAnalytics> weak = weak_from_this();
    UIApplicationDelegateSwizzle::shared().setCollecting(enabled, [weak](const std::string& token) {
        auto self = weak.lock();
        if (!self) return;
        self->logAttribute("notification_token", Value(token), std::optional(OVAnalyticsAttributeType::overwrite));
        self->state_->analyticsDefaults->setObject(Value(token), kLastKnownNotificationTokenKey);
    });
}

// --- Start-up ---------------------------------------------------------------------------------

void OVAnalytics::startPipeline() {
    std::string appName;
    std::string market;
    std::optional<URL> eventsURL;  // read under the lock: settings may replace the defaults
    std::optional<URL> reportsURL;
    const char* refusal = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->startRequested) {
            refusal = "start was already called; this call changes nothing";
        } else if (!state_->appName) {
            refusal = "no app name is configured; call configSetAppName first";
        } else {
            state_->startRequested = true;
            appName = *state_->appName;
            market = state_->marketName;
            eventsURL = state_->customURL.value_or(state_->defaultURL);
            reportsURL = state_->customReportURL.value_or(state_->defaultReportURL);
        }
    }
    if (refusal) {
        logRefusedCall("OVAnalytics.start", refusal);
        return;
    }

    // The road: repository, network-type resolver, the reports collector, sender and reporter,
    // then the events collector, signed request creator and events sender.
    auto env = state_->environmentVariables;
    auto repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(
        DataRepository::SavingBehavior::default_, applicationIsInBackground(),
        [env]() -> std::optional<std::string> {
            auto version = env->versionString();  // the build version, not the short one
            if (version.empty()) return std::nullopt;
            return version;
        });
    auto queue = NamedQueues::analytics();
    std::weak_ptr<OVAnalytics> weak = weak_from_this();
    auto resolver = OVNetworkTypeResolver::make(
        [weak](const std::string& networkType) {
            auto self = weak.lock();
            if (!self) return;
            std::lock_guard lock(self->state_->mutex);
            self->state_->currentNetworkType = networkType;
        },
        std::make_shared<TelephonyRadioInfoProvider>(), NetworkStatusMonitor::shared());
    auto reportsSender = EventsBatchSender::make(
        *reportsURL, appName, market,
        std::make_shared<HttpReportsDataCollector>(SenderDataStorage::of(repository), std::make_shared<Dispatcher>(queue), appName),
        std::make_shared<AnalyticsRequestCreator>(NetworkSession::shared(), std::make_shared<Dispatcher>(queue),
                                                  BackgroundTaskRunning::application()),
        NetworkStatusMonitor::shared(), false, std::make_shared<Dispatcher>(queue));
    auto reporter = std::make_shared<HTTPRequestReporter>(ReporterRequestCompletionListener::shared(), repository,
                                                          reportsSender, state_->analyticsDefaults, resolver);
    state_->settingsHandler->setHttpReporter(reporter);

    auto collector = std::make_shared<EventsDataCollector>(SenderDataStorage::of(repository),
                                                           std::make_shared<ModelsDataMapper>(), std::make_shared<Dispatcher>(queue));
    auto signedCreator = std::make_shared<AnalyticsSignedRequestCreator>(
        std::make_shared<AnalyticsRequestCreator>(NetworkSession::shared(), std::make_shared<Dispatcher>(queue),
                                                  BackgroundTaskRunning::application()),
        [weak](const platform::network::URLRequest& request) -> std::optional<platform::network::URLRequest> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            std::shared_ptr<DigitalSignatureBuilder> builder;
            {
                std::lock_guard lock(self->state_->mutex);
                builder = self->state_->digitalSignatureBuilder;
            }
            if (!builder) return std::nullopt;
            return builder->transformRequest(request);
        });
    auto sender = EventsBatchSender::make(*eventsURL, appName, market, collector, signedCreator,
                                          NetworkStatusMonitor::shared(), true, std::make_shared<Dispatcher>(queue));
    {
        std::lock_guard lock(state_->mutex);
        state_->dataRepository = repository;
        state_->networkTypeResolver = resolver;
        state_->httpReporter = reporter;
        state_->eventsSender = sender;
    }
    setupAnalytics();

    // The road opens and the first session is queued in one step: any event call that finds the
    // road built is queued behind the session start, so it is stored under that session.
    std::lock_guard lock(state_->mutex);
    state_->pipelineBuilt = true;
    queue->async([self = shared_from_this()] { self->startSession(); });
}

// --- Sessions ---------------------------------------------------------------------------------

std::string OVAnalytics::generateSessionID() {
    auto milliseconds = static_cast<std::int64_t>(now() * 1000);
    return std::to_string(milliseconds) + "_" + state_->environmentVariables->deviceId();
}

void OVAnalytics::setSessionID(const std::string& sessionID) {
    SessionIDCallback callback;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->sessionID == sessionID) return;
        state_->sessionID = sessionID;
        callback = state_->sessionIDCallback;
    }
    if (callback) callback(sessionID);
}

void OVAnalytics::setIsInBackground(bool inBackground) {
    UserDefaultsRef group;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->isInBackground == inBackground) return;
        state_->isInBackground = inBackground;
        group = state_->sharedUserDefaults;
    }
    if (group) group->setBool(inBackground, kBackgroundStateKey);
}

void OVAnalytics::startSession() {
    State& s = *state_;
    std::weak_ptr<OVAnalytics> weak = weak_from_this();
    // Each session's settings fetch is measured; the measurement is logged once it succeeds.
    startNewMeasurement();
    s.settingsHandler->start();
    s.settingsHandler->appendSettingsCallback([weak] {
        if (auto self = weak.lock()) self->setupAnalytics();
    });
    submitToSender([](EventsBatchSender& sender) { sender.sendImmediatelyNeedsLimitChecking(true); });

    std::shared_ptr<DataRepository> repository;
    {
        std::lock_guard lock(s.mutex);
        repository = s.dataRepository;
    }
    if (repository) repository->removeEventHeadersWithoutEvents();

    const std::string newID = generateSessionID();
    std::string oldID;
    std::shared_ptr<OVTimeLogger> oldLogger;
    auto newLogger = std::make_shared<OVTimeLogger>();
    newLogger->start();
    bool firstSession = false;
    bool analyticsEnabled = false;
    std::deque<PostponedCall> postponed;
    {
        std::lock_guard lock(s.mutex);
        s.sessionStarted = true;
        oldID = s.sessionID;
        oldLogger = s.sessionTimeLogger;
        s.sessionTimeLogger = newLogger;
        firstSession = !s.firstSessionDone;
        s.firstSessionDone = true;
        analyticsEnabled = s.isAnalyticsEnabled;
    }
    setSessionID(newID);
    if (!oldID.empty()) {
        const double duration = oldLogger ? oldLogger->deltaTime() : 0;
        asyncLogEvent("session_changed",
                      Dictionary{{"old_session_id", Value(oldID)},
                                 {"new_session_id", Value(newID)},
                                 {"session_duration", Value(static_cast<std::int64_t>(duration * 1000))}},
                      0, EventOptions::none());
    }
    if (analyticsEnabled) submitToSender([](EventsBatchSender& sender) { sender.startPosting(); });

    if (firstSession) {
        s.notificationListener->callAllPostponedAndActivate();
        std::weak_ptr<OVAnalytics> facade = weak_from_this();
        auto handler = OVDefaultEventsHandler::make(s.analyticsDefaults, std::make_shared<AppStateProvider>(),
                                                    std::make_shared<AnalyticsLogger>(), [facade] {
                                                        auto self = facade.lock();
                                                        return self ? self->currentLanguageCode() : std::string();
                                                    });
        std::string appName;
        {
            std::lock_guard lock(s.mutex);
            s.defaultEventHandler = handler;
            appName = s.appName.value_or("");
        }
        handler->logDefaultEvents();
        // Not upper-cased here: the attribute keeps the stored spelling.
        handler->trySendUserAttributes(appName, storedCountryCode(), false);
    }

    {
        std::lock_guard lock(s.mutex);
        postponed.swap(s.postponedLogEvenCalls);
    }
    for (auto& call : postponed) asyncLogEvent(call.name, std::move(call.data), call.duration, call.options);

    if (repository) {
        asyncLogEvent("data_base_state",
                      Dictionary{{"events_count", Value(repository->countOfPureEvents())},
                                 {"attributes_count", Value(repository->countOfPureAttributes())},
                                 {"requests_count", Value(repository->countOfRequestInfos())}},
                      0, EventOptions::none());
    }
}

void OVAnalytics::submitToSender(std::function<void(EventsBatchSender&)> action) {
    std::shared_ptr<EventsBatchSender> sender;
    {
        std::lock_guard lock(state_->mutex);
        sender = state_->eventsSender;
    }
    if (!sender) return;
    NamedQueues::analytics()->async([sender, action = std::move(action)] { action(*sender); });
}

// --- Lifecycle --------------------------------------------------------------------------------

void OVAnalytics::foregroundHandler() {
    setIsInBackground(false);
    std::optional<double> enteredAt;
    std::uint64_t timeout = 0;
    bool firstSessionDone = false;
    std::shared_ptr<OVTimeLogger> logger;
    {
        std::lock_guard lock(state_->mutex);
        enteredAt = state_->backgroundEnteredAt;
        timeout = state_->sessionTimeout;
        firstSessionDone = state_->firstSessionDone;
        logger = state_->sessionTimeLogger;
    }
    if (logger) logger->start();
    const bool expired = enteredAt && std::abs(now() - *enteredAt) > static_cast<double>(timeout);
    // The old session stays open until the new one replaces it, so no event of the switch is
    // lost (events are only stored while a session runs).
    if (expired) startSession();
    asyncLogEvent("app_to_foreground", {}, 0, EventOptions::none());
    if ((expired || !enteredAt) && firstSessionDone) asyncLogEvent("app_open", {}, 0, EventOptions::none());
}

void OVAnalytics::backgroundHandler() {
    setIsInBackground(true);
    std::shared_ptr<OVTimeLogger> logger;
    std::shared_ptr<DataRepository> repository;
    {
        std::lock_guard lock(state_->mutex);
        state_->backgroundEnteredAt = now();
        logger = state_->sessionTimeLogger;
        repository = state_->dataRepository;
    }
    if (logger) logger->pause();
    asyncLogEvent("app_to_background", {}, 0, EventOptions::none());
    if (repository) NamedQueues::analytics()->async([repository] { repository->saveToDisk(); });
}

void OVAnalytics::becomeActiveHandler() { asyncLogEvent("app_become_active", {}, 0, EventOptions::none()); }

void OVAnalytics::resignActiveHandler() {
    asyncLogEvent("app_resign_active", {}, 0, EventOptions::none());
    submitToSender([](EventsBatchSender& sender) { sender.sendImmediatelyNeedsLimitChecking(false); });
}

void OVAnalytics::willTerminateHandler() {
    UserDefaultsRef group;
    {
        std::lock_guard lock(state_->mutex);
        // A terminating app is no longer in the foreground; the flag stays so, or the close
        // event's own mirror write would turn the app group's mark back to false.
        state_->isInBackground = true;
        group = state_->sharedUserDefaults;
    }
    if (group) group->setBool(true, kBackgroundStateKey);
    std::weak_ptr<OVAnalytics> weak = weak_from_this();
    auto close = [weak] {
        auto self = weak.lock();
        if (!self) return;
        std::string source;
        if (auto top = topPresentedViewController()) source = top->className();
        self->asyncLogEvent("app_close",
                            Dictionary{{"source", Value(source)},
                                       {"session_duration", Value(static_cast<std::int64_t>(self->sessionDuration() * 1000))}},
                            0, EventOptions::none());
    };
    if (platform::dispatch::DispatchQueue::isMainThread()) {
        close();
    } else {
        platform::dispatch::DispatchQueue::main()->async(close);
    }
}

void OVAnalytics::changedExperimentVariantHandler() {
    UserDefaultsRef group = field(&State::sharedUserDefaults);
    if (group) group->setObject(state_->analyticsDefaults->objectForKey(kExperimentsKey), kExperimentsArrayKey);
}

void OVAnalytics::experimentParticipateHandler(const Notification& notification) {
    if (notification.userInfo.empty()) return;
    asyncLogEvent("_experiment_participate", notification.userInfo, 0, EventOptions::none());
    submitToSender([](EventsBatchSender& sender) { sender.sendImmediatelyNeedsLimitChecking(false); });
}

// --- Events -----------------------------------------------------------------------------------

void OVAnalytics::logAttribute(const std::string& name, const Value& value, std::optional<OVAnalyticsAttributeType> type) {
    logAttribute(name, std::optional<Dictionary>(Dictionary{
                           {"value", value},
                           {"type", Value(attributeTypeString(type.value_or(OVAnalyticsAttributeType::overwrite)))}}));
}

void OVAnalytics::logAttribute(const std::string& name, const std::optional<Dictionary>& data) {
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->isAttributeLoggingEnabled) return;
    }
    Dictionary attribute{{"name", Value(name)}};
    if (data) {
        for (const auto& [key, value] : *data) attribute[key] = value;
    }
    asyncLogEvent(kAttributeEventName, attribute, 0, EventOptions::none());
}

void OVAnalytics::asyncLogEvent(const std::string& name, Dictionary data, std::int64_t duration, EventOptions options) {
    EventCallback eventCallback;
    AttributeCallback attributeCallback;
    {
        std::lock_guard lock(state_->mutex);
        if (!state_->pipelineBuilt) {
            auto& postponed = state_->postponedLogEvenCalls;
            if (postponed.size() >= kMaxPostponedLogEventCalls) {
                postponed.pop_front();
                // One line per thousand dropped calls keeps the log readable.
                if (state_->droppedPostponedCalls++ % 1000 == 0) {
                    ovsLog("OVAnalytics: too many events before start(); the oldest are dropped",
                           MessageLoggingLevel::warning);
                }
            }
            postponed.push_back(PostponedCall{name, std::move(data), duration, options});
            return;
        }
        eventCallback = state_->eventCallback;
        attributeCallback = state_->attributeCallback;
    }

    // The caller's data is taken over, not copied: this runs on the host's thread.
    Dictionary enriched = std::move(data);
    const bool wantsHistory = options.contains(EventOptions::navigationHistory());
    const auto openedName = name == "ov_open" ? enriched.find("name") : enriched.end();
    const bool namesSource = openedName != enriched.end() && openedName->second.asString();
    if (wantsHistory || namesSource) {
        auto history = analyticsHistoryManager();
        if (wantsHistory) {
            Array sources, events;
            for (auto& source : history->previousSources()) sources.emplace_back(source);
            for (auto& id : history->previousEventIDs()) events.emplace_back(id);
            enriched["sources"] = Value(std::move(sources));
            enriched["previous_events"] = Value(std::move(events));
        }
        if (namesSource) enriched["is_first_time"] = Value(!history->hasVisited(*openedName->second.asString()));
    }

    if (name != kAttributeEventName) {
        if (eventCallback) eventCallback(name, enriched, duration);
    } else if (attributeCallback) {
        const Value* attributeName = nullptr;
        const Value* value = nullptr;
        const Value* type = nullptr;
        if (auto it = enriched.find("name"); it != enriched.end()) attributeName = &it->second;
        if (auto it = enriched.find("value"); it != enriched.end()) value = &it->second;
        if (auto it = enriched.find("type"); it != enriched.end()) type = &it->second;
        if (attributeName && attributeName->asString() && value && type && type->asString()) {
            attributeCallback(*attributeName->asString(), *value,
                              *type->asString() == "$inc" ? OVAnalyticsAttributeType::increment
                                                          : OVAnalyticsAttributeType::overwrite);
        }
    }

    NamedQueues::analytics()->async([self = shared_from_this(), name, enriched = std::move(enriched), duration, options] {
        self->storeEvent(name, enriched, duration, options);
    });
}

void OVAnalytics::storeEvent(const std::string& name, const Dictionary& data, std::int64_t duration, EventOptions options) {
    State& s = *state_;
    UserDefaultsRef group;
    bool inBackground = false;
    std::shared_ptr<EventsBatchSender> sender;
    std::shared_ptr<DataRepository> repository;
    bool storing = false;
    bool directSend = false;
    std::optional<std::string> userID;
    std::string sessionID;
    {
        std::lock_guard lock(s.mutex);
        group = s.sharedUserDefaults;
        inBackground = s.isInBackground;
        sender = s.eventsSender;
        repository = s.dataRepository;
        storing = s.sessionStarted && s.isAnalyticsEnabled;
        directSend = s.isDirectSendEnabled;
        userID = s.userID;
        sessionID = s.sessionID;
    }
    if (group) group->setBool(inBackground, kBackgroundStateKey);
    const double at = now();

    if (sender && !sender->isSending()) {
        if (sender->requestedItemsMaxCount() <= sender->numberOfPendingItems()) {
            submitToSender([](EventsBatchSender& batchSender) { batchSender.sendImmediatelyNeedsLimitChecking(true); });
        }
        sender->resetTimer();
    }
    if (!storing || !repository) return;

    std::string country = storedCountryCode();
    Dictionary cleaned = JSONUtilities::removingNonStandardValues(data);
    EventContext context;
    context.timestamp = at * 1000;
    context.duration = static_cast<double>(duration);
    context.countryCode = upperCased(std::move(country));
    context.languageCode = currentLanguageCode();
    context.userId = numericUserID(userID);
    context.isAutoGenerated = options.contains(EventOptions::autoGenerated());
    auto id = repository->addEventName(name, sessionID, currentExperimentsList(),
                                       stringList(s.analyticsDefaults->objectForKey(kVQAnalyticsSegmentsKey)),
                                       cleaned, context);
    if (directSend) submitToSender([](EventsBatchSender& batchSender) { batchSender.sendImmediatelyNeedsLimitChecking(false); });
    if (id) analyticsHistoryManager()->saveEventID(id->uuidString());
}

// --- State ------------------------------------------------------------------------------------

bool OVAnalytics::isInBackground() const { return field(&State::isInBackground); }

std::uint64_t OVAnalytics::sessionTimeout() const { return field(&State::sessionTimeout); }

double OVAnalytics::sessionDuration() const {
    auto logger = field(&State::sessionTimeLogger);
    return logger ? logger->deltaTime() : 0;
}

std::shared_ptr<AnalyticsHistoryManager> OVAnalytics::analyticsHistoryManager() {
    std::lock_guard lock(state_->mutex);
    if (!state_->analyticsHistoryManager) state_->analyticsHistoryManager = std::make_shared<AnalyticsHistoryManager>();
    return state_->analyticsHistoryManager;
}

std::shared_ptr<SamplingManager> OVAnalytics::samplingManager() {
    std::lock_guard lock(state_->mutex);
    if (!state_->samplingManager) {
        std::weak_ptr<EnvironmentVariables> environment = state_->environmentVariables;
        state_->samplingManager = std::make_shared<SamplingManager>([environment] {
            auto strong = environment.lock();
            return strong ? strong->deviceId() : std::string();
        });
    }
    return state_->samplingManager;
}

std::shared_ptr<DataRepository> OVAnalytics::dataRepository() const { return field(&State::dataRepository); }

std::shared_ptr<EventsBatchSender> OVAnalytics::eventsSender() const { return field(&State::eventsSender); }

std::shared_ptr<HTTPRequestReporter> OVAnalytics::httpReporter() const { return field(&State::httpReporter); }

std::optional<std::string> OVAnalytics::currentNetworkType() const { return field(&State::currentNetworkType); }

}  // namespace tresk
