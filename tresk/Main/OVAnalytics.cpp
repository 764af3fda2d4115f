/*
 * Builds the process-wide analytics instance and carries logged events from the caller's thread to
 * the repository and the senders. Setup prepares defaults, location, observers and settings;
 * startPipeline() then builds the sending side and queues the first session. Calls made before
 * that wait in a bounded list, and later ones go through the event inbox to storeEvents() on the
 * analytics queue. Most shared fields live in the state object under its mutex, which is released
 * before callbacks run or other components are called.
 */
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
#include "tresk/Core/CleanedPayloadText.hpp"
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
#include "tresk/Main/EventInbox.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/HttpReporter/ReporterRequestCompletionListener.hpp"
#include "tresk/Main/LoggedEvent.hpp"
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

// Attributes travel as ordinary events under this name; runCallbacks() uses it to tell the two
// apart.
constexpr const char* kAttributeEventName = "analytics_attribute_type";
constexpr const char* kBackgroundStateKey = "kBackgroundStateKey";
constexpr const char* kLibDataVersionKey = "lib_data_version_key";
// Raising this number makes checkVersion() drop the stored experiments once, at the next setup in
// each installation.
constexpr int kLibDataVersion = 2;

// In seconds: users of this value multiply by 1000 where they need milliseconds.
double now() { return platform::dispatch::Clock::current()->now(); }

// Never destroyed: work still running on the library's queues while the process exits asks
// for the shared instance.
struct SharedHolder {
    std::mutex mutex;
    std::shared_ptr<OVAnalyticsInstance> instance;  // guarded by mutex
};
SharedHolder& sharedHolder() {
    static auto* holder = new SharedHolder;
    return *holder;
}
std::atomic<bool> gLazyInitializationAllowed{false};
std::atomic<bool> gRemoteNotificationTokenCollectingAllowed{true};

// A new process starts without the facade; its queued work keeps an old one alive until done.
const platform::testing::ResetHook resetShared([] {
    // Declared outside the locked block so that the last reference, if this is it, is released
    // after the mutex. A destructor that asked for the holder would otherwise wait for itself.
    std::shared_ptr<OVAnalyticsInstance> old;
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
    // The unsigned char parameter keeps bytes above 127 from reaching toupper as negative values,
    // which it does not accept.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

/// The decimal integer the host's user id spells, if it spells one.
std::optional<std::int64_t> numericUserID(const std::optional<std::string>& userID) {
    if (!userID || userID->empty()) return std::nullopt;
    std::int64_t value = 0;
    const char* first = userID->data();
    const char* last = first + userID->size();
    // from_chars does not accept a leading plus, so it is stepped over: "+42" gives 42.
    if (*first == '+') ++first;
    auto [end, error] = std::from_chars(first, last, value);
    // The whole text must be used up and must fit 64 bits. "42a" stops before the end, a lone "+"
    // leaves no digits, and a number that is too large reports an error; each gives no value.
    if (error != std::errc() || end != last || first == last) return std::nullopt;
    return value;
}

}  // namespace

using facade::instance;
using facade::State;
using facade::stringList;
using facade::validHost;

// --- Instance ---------------------------------------------------------------------------------

std::shared_ptr<OVAnalyticsInstance> OVAnalyticsInstance::instance() {
    auto& holder = sharedHolder();
    // The lock is held through the whole setup, so a second thread waits for the finished
    // instance. Setup code must not call this function on the same thread, because the mutex is
    // not recursive.
    std::lock_guard lock(holder.mutex);
    if (!holder.instance) {
        // Set up before it is shared, so every caller sees a finished instance.
        std::shared_ptr<OVAnalyticsInstance> instance(new OVAnalyticsInstance());
        // These steps run after construction because setup() hands out weak_from_this(), which is
        // empty until a shared_ptr owns the object.
        instance->startInitMeasurement();
        instance->setup();
        instance->finishInitMeasurement();
        holder.instance = std::move(instance);
    }
    return holder.instance;
}

std::shared_ptr<OVAnalytics> OVAnalytics::shared() { return OVAnalyticsInstance::instance(); }

bool OVAnalytics::isLazyInitializationAllowed() { return gLazyInitializationAllowed.load(); }
void OVAnalytics::setIsLazyInitializationAllowed(bool allowed) { gLazyInitializationAllowed.store(allowed); }
bool OVAnalytics::isRemoteNotificationTokenCollectingAllowed() { return gRemoteNotificationTokenCollectingAllowed.load(); }
void OVAnalytics::setIsRemoteNotificationTokenCollectingAllowed(bool allowed) {
    // Stored first, because instance() may create the facade here and its setup reads this flag.
    // For a facade that already exists, the call below applies the change.
    gRemoteNotificationTokenCollectingAllowed.store(allowed);
    instance()->configSetRemoteNotificationCollecting(allowed);
}

OVAnalyticsInstance::OVAnalyticsInstance() : state_(std::make_unique<State>()) {
    state_->isInBackground = applicationIsInBackground();
}

OVAnalyticsInstance::~OVAnalyticsInstance() = default;

// The order matters: the replicated defaults come before the location resolver that writes to
// them, and the resolver before the settings handler that receives it. The observers are
// registered here but stay silent until the first session.
void OVAnalyticsInstance::setup() {
    State& s = *state_;
    checkVersion();
    s.comboDefaults = std::make_shared<UserDefaultsReplication>(s.analyticsDefaults);
    s.environmentVariables = std::make_shared<OVSharedGlobals>(s.analyticsDefaults);
    DependencyResolver::shared().registerComponent<EnvironmentVariables>(s.environmentVariables);
    // make() starts the GPS attempt at once, so a country code may be stored before the pipeline
    // is started.
    s.locationResolver = LocationResolver::make(s.comboDefaults, std::make_shared<PlatformLocationManager>(),
                                                std::make_shared<PlatformGeocoder>());
    DependencyResolver::shared().registerComponent<OVSettingsLocationProviding>(s.locationResolver);
    setupFeaturesAllowance();
    configSetRemoteNotificationCollecting(isRemoteNotificationTokenCollectingAllowed());
    clearPIISettings();
    setupObservers();

    OVExperimentsManager::ActiveExperiments active;
    // The stored marks are taken all or none: one entry that is not a boolean empties the set, so
    // {a: true, b: "x"} leaves no active experiments, not even a.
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
    // In lazy mode the settings are loaded on the analytics queue and the creating thread does not
    // wait. setupAnalytics() is then left to startPipeline() and the settings callback; otherwise
    // both steps happen here, in this order.
    if (isLazyInitializationAllowed()) {
        std::weak_ptr<OVAnalyticsInstance> weak = weak_from_this();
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

void OVAnalyticsInstance::checkVersion() {
    // The version number is kept in the standard defaults, while the experiments it governs are in
    // the analytics defaults.
    auto standard = std::make_shared<PlatformUserDefaults>(platform::foundation::UserDefaults::standard());
    // With the current value 2, a stored 1 removes the experiments and a stored 2 keeps them. The
    // number is written back either way, so the removal does not repeat.
    if (standard->integerForKey(kLibDataVersionKey) < kLibDataVersion) state_->analyticsDefaults->removeObjectForKey(kExperimentsKey);
    standard->setInteger(kLibDataVersion, kLibDataVersionKey);
}

void OVAnalyticsInstance::setupFeaturesAllowance() {
    State& s = *state_;
    const UserDefaultsRef& defaults = s.analyticsDefaults;
    // The fields' present values are registered as fallbacks, so the reads below change a field
    // only where a value was really stored. Registered defaults are not persisted and have to be
    // given again in each process.
    defaults->registerDefaults(Dictionary{
        {Defines::kOVEnableAnalytics, Value(s.isAnalyticsEnabled)},
        {Defines::kOVEnableAnalyticsDebugMode, Value(s.isDebugModeEnabled)},
        {Defines::kOVEnableNetworkMonitoring, Value(s.isNetworkMonitoringEnabled)},
        {Defines::kEnableDirectSend, Value(s.isDirectSendEnabled)},
        {Defines::kOVEnableAttributesLogging, Value(s.isAttributeLoggingEnabled)},
        {Defines::kOVConsoleDebugLogging, Value(static_cast<unsigned>(s.consoleLoggingType))},
    });
    auto readBool = [&](const char* key, bool& field) {
        // A stored value of another type is ignored and the field keeps what it had.
        if (auto value = defaults->objectForKey(key); value && value->asBool()) field = *value->asBool();
    };
    readBool(Defines::kOVEnableAnalytics, s.isAnalyticsEnabled);
    readBool(Defines::kOVEnableAnalyticsDebugMode, s.isDebugModeEnabled);
    readBool(Defines::kOVEnableNetworkMonitoring, s.isNetworkMonitoringEnabled);
    readBool(Defines::kEnableDirectSend, s.isDirectSendEnabled);
    readBool(Defines::kOVEnableAttributesLogging, s.isAttributeLoggingEnabled);
    // Booleans are turned away first so that a stored true or false is not taken for a level. The
    // limit of 2 then keeps the cast within the accepted range: 2 is applied, 3 leaves the level
    // as it was.
    if (auto value = defaults->objectForKey(Defines::kOVConsoleDebugLogging); value && !value->asBool()) {
        if (auto raw = value->uint64Value(); raw && *raw <= 2) {
            s.consoleLoggingType = static_cast<OVAnalyticsDebugConsoleLoggingType>(*raw);
            DebugMessageLogger::shared().changeTo(s.consoleLoggingType);
        }
    }
}

void OVAnalyticsInstance::clearPIISettings() {
    // The advertising-id permission is given again in every process.
    state_->analyticsDefaults->removeObjectForKey(kAnalyticsIDFAAllowedKey);
}

void OVAnalyticsInstance::setupObservers() {
    auto& listener = *state_->notificationListener;
    // Notifications that arrive before the first session are held back; startSession() releases
    // them with callAllPostponedAndActivate().
    listener.setState(AppNotificationsListeningState::postponed);
    std::weak_ptr<OVAnalyticsInstance> weak = weak_from_this();
    // Binds a notification to a member function through a weak pointer, so the listener does not
    // keep the facade alive and a late notification does nothing.
    auto on = [&](const char* name, void (OVAnalyticsInstance::*handler)()) {
        listener.registerObserverNotificationName(name, [weak, handler](const Notification&) {
            if (auto self = weak.lock()) ((*self).*handler)();
        });
    };
    on(platform::uikit::UIApplicationWillEnterForegroundNotification, &OVAnalyticsInstance::foregroundHandler);
    on(platform::uikit::UIApplicationDidEnterBackgroundNotification, &OVAnalyticsInstance::backgroundHandler);
    on(platform::uikit::UIApplicationDidBecomeActiveNotification, &OVAnalyticsInstance::becomeActiveHandler);
    on(platform::uikit::UIApplicationWillResignActiveNotification, &OVAnalyticsInstance::resignActiveHandler);
    on(platform::uikit::UIApplicationWillTerminateNotification, &OVAnalyticsInstance::willTerminateHandler);
    on(kChangedExperimentVariantNotification, &OVAnalyticsInstance::changedExperimentVariantHandler);
    // Registered separately because this handler needs the notification's user info, which the
    // helper above discards.
    listener.registerObserverNotificationName(kExperimentParticipateNotification, [weak](const Notification& notification) {
        if (auto self = weak.lock()) self->experimentParticipateHandler(notification);
    });
}

void OVAnalyticsInstance::setupRemoteSettings() {
    State& s = *state_;
    s.settingsHandler = OVSettingsHandler::make(platform::dispatch::DispatchQueue::main(), s.analyticsDefaults,
                                                s.locationResolver, s.subscriptionStatusStore);
    s.settingsHandler->setSettingsMetrics(settingsMonitor()->metrics());
    std::weak_ptr<OVAnalyticsInstance> weak = weak_from_this();
    // Closes the measurement that startSession() opens with startNewMeasurement() just before the
    // fetch.
    s.settingsHandler->setFetchingSuccessCallback([weak] {
        if (auto self = weak.lock()) self->finishSettingsMeasurement();
    });
}

void OVAnalyticsInstance::configSetRemoteNotificationCollecting(bool enabled) {
    std::weak_ptr<OVAnalyticsInstance> weak = weak_from_this();
    // The collector is told the setting even when it is false, so this one call serves both to
    // begin and to end collecting.
    UIApplicationDelegateSwizzle::shared().setCollecting(enabled, [weak](const std::string& token) {
        auto self = weak.lock();
        if (!self) return;
        // The token goes out as an overwriting attribute, so a new one replaces the old, and is
        // also kept in the defaults as the last known token.
        self->logAttribute("notification_token", Value(token), std::optional(OVAnalyticsAttributeType::overwrite));
        self->state_->analyticsDefaults->setObject(Value(token), kLastKnownNotificationTokenKey);
    });
}

// --- Start-up ---------------------------------------------------------------------------------

void OVAnalyticsInstance::startPipeline() {
    // Everything the build needs is copied out under one lock, and the objects are then made
    // without it. The request flag is set in the same locked step, so of two simultaneous calls
    // only one builds.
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
            // This refusal leaves startRequested false, so start can be called again once a name
            // has been set. A repeated start is tested first and is therefore reported even though
            // a name exists.
            refusal = "no app name is configured; call configSetAppName first";
        } else {
            state_->startRequested = true;
            appName = *state_->appName;
            market = state_->marketName;
            // A custom address wins over the default, separately for events and for reports:
            // setting only the custom events address leaves reports on their default.
            eventsURL = state_->customURL.value_or(state_->defaultURL);
            reportsURL = state_->customReportURL.value_or(state_->defaultReportURL);
        }
    }
    // Logged here, after the lock is gone, since the logger need not run under the state mutex.
    if (refusal) {
        logRefusedCall("OVAnalytics.start", refusal);
        return;
    }

    // The road: repository, network-type resolver, the reports collector, sender and reporter,
    // then the events collector, signed request creator and events sender.
    auto env = state_->environmentVariables;
    // One repository serves both roads: the reports collector and the events collector read from
    // it, and the reporter receives it too.
    auto repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(
        DataRepository::SavingBehavior::default_, applicationIsInBackground(),
        [env]() -> std::optional<std::string> {
            auto version = env->versionString();  // the build version, not the short one
            if (version.empty()) return std::nullopt;
            return version;
        });
    auto queue = NamedQueues::analytics();
    std::weak_ptr<OVAnalyticsInstance> weak = weak_from_this();
    // The resolver's callback holds the facade weakly, because the facade stores the resolver and
    // a strong capture would make a cycle.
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
        std::make_shared<HttpReportsDataCollector>(SenderDataStorage::of(repository), std::make_shared<Dispatcher>(queue), appName,
                                                   state_->analyticsDefaults),
        std::make_shared<AnalyticsRequestCreator>(NetworkSession::shared(), std::make_shared<Dispatcher>(queue),
                                                  BackgroundTaskRunning::application()),
        NetworkStatusMonitor::shared(), false, std::make_shared<Dispatcher>(queue));
    auto reporter = std::make_shared<HTTPRequestReporter>(ReporterRequestCompletionListener::shared(), repository,
                                                          reportsSender, state_->analyticsDefaults, resolver);
    // The settings handler was made during setup, before there was a reporter, so it is handed
    // over now.
    state_->settingsHandler->setHttpReporter(reporter);

    auto collector = std::make_shared<EventsDataCollector>(SenderDataStorage::of(repository), std::make_shared<ModelsDataMapper>(),
                                                           std::make_shared<Dispatcher>(queue), state_->analyticsDefaults);
    // Only the events road gets the signing wrapper; the reports sender above uses the plain
    // request creator.
    auto signedCreator = std::make_shared<AnalyticsSignedRequestCreator>(
        std::make_shared<AnalyticsRequestCreator>(NetworkSession::shared(), std::make_shared<Dispatcher>(queue),
                                                  BackgroundTaskRunning::application()),
        [weak](const platform::network::URLRequest& request) -> std::optional<platform::network::URLRequest> {
            auto self = weak.lock();
            if (!self) return std::nullopt;
            std::shared_ptr<DigitalSignatureBuilder> builder;
            {
                std::lock_guard lock(self->state_->mutex);
                // Looked up for each request instead of being captured, so a builder set or
                // replaced after the start applies to later requests. The copy lets the
                // transformation run outside the lock.
                builder = self->state_->digitalSignatureBuilder;
            }
            // Without a builder the closure gives back no request, not an unsigned one.
            if (!builder) return std::nullopt;
            return builder->transformRequest(request);
        });
    auto sender = EventsBatchSender::make(*eventsURL, appName, market, collector, signedCreator,
                                          NetworkStatusMonitor::shared(), true, std::make_shared<Dispatcher>(queue));
    {
        std::lock_guard lock(state_->mutex);
        // The four parts are published in one locked step, so a reader that takes the mutex sees
        // either none of them or the whole set.
        state_->dataRepository = repository;
        state_->networkTypeResolver = resolver;
        state_->httpReporter = reporter;
        state_->eventsSender = sender;
    }
    setupAnalytics();

    // The road opens and the first session is queued in one step: any event call that finds the
    // road built is queued behind the session start, so it is stored under that session. Calls
    // read the flag without the lock, so it is set once the session start is queued.
    std::lock_guard lock(state_->mutex);
    // Holding the mutex over both lines also protects the postponed calls. A call that saw the
    // flag unset has added itself to the list before this lock was taken, and startSession()
    // empties the list under the same mutex later, so none is left behind. The strong capture
    // keeps the facade alive until the session has started.
    queue->async([self = shared_from_this()] { self->startSession(); });
    state_->pipelineBuilt.store(true, std::memory_order_release);
}

// --- Sessions ---------------------------------------------------------------------------------

std::string OVAnalyticsInstance::generateSessionID() {
    // Milliseconds joined to the device id: at 1700000000.5 seconds the id begins with
    // 1700000000500 and an underscore. Two ids made within the same millisecond are equal, and
    // setSessionID() then treats the second as no change.
    auto milliseconds = static_cast<std::int64_t>(now() * 1000);
    return std::to_string(milliseconds) + "_" + state_->environmentVariables->deviceId();
}

void OVAnalyticsInstance::setSessionID(const std::string& sessionID) {
    SessionIDCallback callback;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->sessionID == sessionID) return;
        state_->sessionID = sessionID;
        callback = state_->sessionIDCallback;
    }
    // Called without the mutex, so the host may call back into the facade from it.
    if (callback) callback(sessionID);
}

void OVAnalyticsInstance::setIsInBackground(bool inBackground) {
    UserDefaultsRef group;
    {
        std::lock_guard lock(state_->mutex);
        // A repeated state ends here, before the write to the app group.
        if (state_->isInBackground == inBackground) return;
        state_->isInBackground = inBackground;
        group = state_->sharedUserDefaults;
    }
    if (group) group->setBool(inBackground, kBackgroundStateKey);
}

// Runs on the analytics queue for the first session and on the notifying thread when a long stay
// in the background has expired the old one. The new id and time logger must be in place before
// any event of the switch is logged.
void OVAnalyticsInstance::startSession() {
    State& s = *state_;
    std::weak_ptr<OVAnalyticsInstance> weak = weak_from_this();
    // Each session's settings fetch is measured; the measurement is logged once it succeeds.
    startNewMeasurement();
    s.settingsHandler->start();
    s.settingsHandler->appendSettingsCallback([weak] {
        if (auto self = weak.lock()) self->setupAnalytics();
    });
    // Queued before the new session's own events are logged.
    submitToSender([](EventsBatchSender& sender) { sender.sendImmediatelyNeedsLimitChecking(true); });

    std::shared_ptr<DataRepository> repository;
    {
        std::lock_guard lock(s.mutex);
        repository = s.dataRepository;
    }
    // Clears headers that no longer have events before this session adds its own.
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
        // The flag is read and set in one locked step, so the first-session block below runs once
        // for the facade.
        firstSession = !s.firstSessionDone;
        s.firstSessionDone = true;
        analyticsEnabled = s.isAnalyticsEnabled;
    }
    // setSessionID() takes the state mutex itself, which is why it stands after the locked block.
    setSessionID(newID);
    // The first session has no predecessor and logs no change. Later ones report the old session's
    // length in milliseconds: 12.5 seconds become 12500. Logged after the id was replaced, the
    // event itself belongs to the new session.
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
        // The lifecycle notifications held since setup are released only now, when the session id
        // is set and events can be stored.
        s.notificationListener->callAllPostponedAndActivate();
        std::weak_ptr<OVAnalyticsInstance> facade = weak_from_this();
        // The handler gets the language through a weak pointer, because the facade keeps the
        // handler and a strong capture would hold both forever.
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
        // Swapped out under the lock and replayed without it, since asyncLogEvent() may take the
        // same mutex.
        postponed.swap(s.postponedLogEvenCalls);
    }
    // These calls cannot be postponed again: startPipeline() set the built flag before releasing
    // the mutex that was taken above. They are replayed oldest first, after the default events.
    for (auto& call : postponed) asyncLogEvent(call.name, std::move(call.data), call.duration, call.options);

    if (repository) {
        // The counts are read now, while events posted above may still wait in the inbox, so they
        // describe the store and not what is on its way to it.
        asyncLogEvent("data_base_state",
                      Dictionary{{"events_count", Value(repository->countOfPureEvents())},
                                 {"attributes_count", Value(repository->countOfPureAttributes())},
                                 {"requests_count", Value(repository->countOfRequestInfos())}},
                      0, EventOptions::none());
    }
}

void OVAnalyticsInstance::submitToSender(std::function<void(EventsBatchSender&)> action) {
    std::shared_ptr<EventsBatchSender> sender;
    {
        std::lock_guard lock(state_->mutex);
        // The sender is copied out, and the queued closure owns that copy, so it lives until the
        // action has run. Before the pipeline is built there is no sender and the action is
        // dropped.
        sender = state_->eventsSender;
    }
    if (!sender) return;
    NamedQueues::analytics()->async([sender, action = std::move(action)] { action(*sender); });
}

// --- Lifecycle --------------------------------------------------------------------------------

void OVAnalyticsInstance::foregroundHandler() {
    setIsInBackground(false);
    std::optional<double> enteredAt;
    std::uint64_t timeout = 0;
    bool firstSessionDone = false;
    std::shared_ptr<OVTimeLogger> logger;
    {
        std::lock_guard lock(state_->mutex);
        enteredAt = state_->backgroundEnteredAt;
        timeout = state_->sessionTimeout;
        // Read before startSession() can change it. A foreground notification held until the first
        // session already finds it true.
        firstSessionDone = state_->firstSessionDone;
        logger = state_->sessionTimeLogger;
    }
    if (logger) logger->start();
    // The limit is in seconds. With a timeout of 1800, leaving at 1000 and returning at 2900 gives
    // 1900 and a new session; returning at 2800 gives exactly 1800 and keeps the old one. The
    // absolute value also covers a clock that was set back. Without a recorded departure nothing
    // has expired.
    const bool expired = enteredAt && std::abs(now() - *enteredAt) > static_cast<double>(timeout);
    // The old session stays open until the new one replaces it, so no event of the switch is
    // lost (events are only stored while a session runs).
    if (expired) startSession();
    asyncLogEvent("app_to_foreground", {}, 0, EventOptions::none());
    // An opening is an expired return, or a foreground entry in a process that has not yet been in
    // the background. A short trip logs only app_to_foreground.
    if ((expired || !enteredAt) && firstSessionDone) asyncLogEvent("app_open", {}, 0, EventOptions::none());
}

void OVAnalyticsInstance::backgroundHandler() {
    setIsInBackground(true);
    std::shared_ptr<OVTimeLogger> logger;
    std::shared_ptr<DataRepository> repository;
    {
        std::lock_guard lock(state_->mutex);
        state_->backgroundEnteredAt = now();
        logger = state_->sessionTimeLogger;
        repository = state_->dataRepository;
    }
    // Paused before the event is logged; foregroundHandler() starts the same logger again.
    if (logger) logger->pause();
    asyncLogEvent("app_to_background", {}, 0, EventOptions::none());
    // Off the analytics queue: the store's save queue writes it, joined to the repository's own
    // request for this trip.
    if (repository) NamedQueues::analytics()->async([repository] { repository->requestSave(); });
}

void OVAnalyticsInstance::becomeActiveHandler() { asyncLogEvent("app_become_active", {}, 0, EventOptions::none()); }

void OVAnalyticsInstance::resignActiveHandler() {
    asyncLogEvent("app_resign_active", {}, 0, EventOptions::none());
    // Asked for after the event is posted, so the send request is queued behind it.
    submitToSender([](EventsBatchSender& sender) { sender.sendImmediatelyNeedsLimitChecking(false); });
}

void OVAnalyticsInstance::willTerminateHandler() {
    UserDefaultsRef group;
    {
        std::lock_guard lock(state_->mutex);
        // A terminating app is no longer in the foreground; the flag stays so, or the close
        // event's own mirror write would turn the app group's mark back to false.
        state_->isInBackground = true;
        group = state_->sharedUserDefaults;
    }
    if (group) group->setBool(true, kBackgroundStateKey);
    std::weak_ptr<OVAnalyticsInstance> weak = weak_from_this();
    // Finding the top view controller is main-thread work, so the whole event is built there.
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
        // Run at once when already on the main thread, as a block queued during termination may
        // never get its turn.
        close();
    } else {
        platform::dispatch::DispatchQueue::main()->async(close);
    }
}

void OVAnalyticsInstance::changedExperimentVariantHandler() {
    // Mirrors the stored experiments into the app group under that group's own key; without a
    // group there is nothing to mirror.
    UserDefaultsRef group = field(&State::sharedUserDefaults);
    if (group) group->setObject(state_->analyticsDefaults->objectForKey(kExperimentsKey), kExperimentsArrayKey);
}

void OVAnalyticsInstance::experimentParticipateHandler(const Notification& notification) {
    if (notification.userInfo.empty()) return;
    asyncLogEvent("_experiment_participate", notification.userInfo, 0, EventOptions::none());
    submitToSender([](EventsBatchSender& sender) { sender.sendImmediatelyNeedsLimitChecking(false); });
}

// --- Events -----------------------------------------------------------------------------------

void OVAnalyticsInstance::logAttribute(const std::string& name, const Value& value, std::optional<OVAnalyticsAttributeType> type) {
    // A missing type means overwrite. The value and the type's text become entries of the
    // dictionary form, which does the rest.
    logAttribute(name, std::optional<Dictionary>(Dictionary{
                           {"value", value},
                           {"type", Value(attributeTypeString(type.value_or(OVAnalyticsAttributeType::overwrite)))}}));
}

void OVAnalyticsInstance::logAttribute(const std::string& name, const std::optional<Dictionary>& data) {
    {
        std::lock_guard lock(state_->mutex);
        // The switch is checked for each call, so settings that turn attribute logging off take
        // effect at once. Such attributes are dropped, not postponed.
        if (!state_->isAttributeLoggingEnabled) return;
    }
    Dictionary attribute{{"name", Value(name)}};
    if (data) {
        // Entries of the data are laid over the first one, so a "name" key in the data replaces
        // the attribute's name given as argument.
        for (const auto& [key, value] : *data) attribute[key] = value;
    }
    asyncLogEvent(kAttributeEventName, attribute, 0, EventOptions::none());
}

namespace {

/// The host's callbacks as they were when the call was admitted.
struct EventCallbacks {
    OVAnalytics::EventCallback event;
    OVAnalytics::AttributeCallback attribute;
};

/// The callbacks set now. Most hosts set none: their calls then take no lock here.
EventCallbacks currentEventCallbacks(OVAnalyticsInstance::State& state) {
    EventCallbacks callbacks;
    // The flag spares the lock when it is false; the callbacks themselves are read only under the
    // mutex.
    if (!state.hasEventCallbacks.load(std::memory_order_acquire)) return callbacks;
    std::lock_guard lock(state.mutex);
    callbacks.event = state.eventCallback;
    callbacks.attribute = state.attributeCallback;
    return callbacks;
}

// An attribute goes only to the attribute callback and an event only to the event callback. Both
// run on the calling thread, before the record is posted.
void runCallbacks(const EventCallbacks& callbacks, const std::string& name, const Dictionary& data, std::int64_t duration) {
    if (name != kAttributeEventName) {
        if (callbacks.event) callbacks.event(name, data, duration);
        return;
    }
    if (!callbacks.attribute) return;
    const Value* attributeName = nullptr;
    const Value* value = nullptr;
    const Value* type = nullptr;
    if (auto it = data.find("name"); it != data.end()) attributeName = &it->second;
    if (auto it = data.find("value"); it != data.end()) value = &it->second;
    if (auto it = data.find("type"); it != data.end()) type = &it->second;
    // All three entries are needed, with text for the name and the type; an incomplete attribute
    // reaches no callback but is still posted. A type other than "$inc" is reported as overwrite.
    if (attributeName && attributeName->asString() && value && type && type->asString()) {
        callbacks.attribute(*attributeName->asString(), *value,
                            *type->asString() == "$inc" ? OVAnalyticsAttributeType::increment
                                                        : OVAnalyticsAttributeType::overwrite);
    }
}

/// Whether the call adds entries to the data (the navigation history, a first opening).
bool enriches(const std::string& name, const Dictionary& data, EventOptions options) {
    if (options.contains(EventOptions::navigationHistory())) return true;
    // An opening counts only when its data has a textual "name", because the first-visit question
    // is asked about that name.
    if (name != "ov_open") return false;
    auto it = data.find("name");
    return it != data.end() && it->second.asString();
}

}  // namespace

// Takes one of two ways: before the pipeline is built the call is kept for startSession(),
// afterwards it is enriched, shown to the host's callbacks and posted to the inbox.
void OVAnalyticsInstance::asyncLogEvent(const std::string& name, Dictionary data, std::int64_t duration, EventOptions options) {
    if (!state_->pipelineBuilt.load(std::memory_order_acquire)) {
        std::lock_guard lock(state_->mutex);
        // Asked again under the mutex, as the pipeline may have opened since the quick check.
        // Without this a call could join the list after startSession() had emptied it and wait
        // there for good.
        if (!state_->pipelineBuilt) {
            auto& postponed = state_->postponedLogEvenCalls;
            // At the limit the oldest call makes room for the new one, so the list never grows
            // past kMaxPostponedLogEventCalls.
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
    }
    // A postponed call does not get this far, so the host's callbacks hear of it once, when it is
    // replayed.
    const EventCallbacks callbacks = currentEventCallbacks(*state_);

    // The caller's data is taken over, not copied: this runs on the host's thread.
    if (enriches(name, data, options)) {
        auto history = analyticsHistoryManager();
        if (options.contains(EventOptions::navigationHistory())) {
            Array sources, events;
            for (auto& source : history->previousSources()) sources.emplace_back(source);
            for (auto& id : history->previousEventIDs()) events.emplace_back(id);
            data["sources"] = Value(std::move(sources));
            data["previous_events"] = Value(std::move(events));
        }
        // Looked up only after the history entries have been added, since adding to the dictionary
        // could invalidate an earlier iterator.
        const auto opened = name == "ov_open" ? data.find("name") : data.end();
        if (opened != data.end() && opened->second.asString())
            data["is_first_time"] = Value(!history->hasVisited(*opened->second.asString()));
    }
    // The callback sees the data with its added entries, and must run before the data is moved
    // into the record below.
    runCallbacks(callbacks, name, data, duration);
    postEvent([&](LoggedEvent& record) {
        record.name = name;
        record.duration = duration;
        record.options = options;
        record.data = std::move(data);
    });
}

// Serves callers whose dictionary must stay untouched. In the usual case it writes the JSON here
// and avoids copying the dictionary; the two early exits need a real copy and hand it to
// asyncLogEvent().
void OVAnalyticsInstance::asyncLogEventCopying(const std::string& name, const Dictionary& data, std::int64_t duration,
                                       EventOptions options) {
    if (enriches(name, data, options)) {
        // Enriching adds entries, which needs a dictionary of its own.
        asyncLogEvent(name, data, duration, options);
        return;
    }
    if (!state_->pipelineBuilt.load(std::memory_order_acquire)) {
        asyncLogEvent(name, data, duration, options);  // postponed with a copy
        return;
    }
    // Run before the thread's buffer is filled: a callback that logs another event on this thread
    // would otherwise overwrite the text of this one.
    runCallbacks(currentEventCallbacks(*state_), name, data, duration);
    // The copy the queue needs is the stored payload itself, written now into this thread's own
    // buffer and copied once into the inbox's record.
    thread_local std::string text;
    // clear() keeps the capacity, so repeated calls on a thread can write without a new
    // allocation.
    text.clear();
    std::string error;
    const bool autoGenerated = options.contains(EventOptions::autoGenerated());
    const bool plain = !CleanedPayloadText::mayHoldMetadata(data, autoGenerated);
    const bool written = CleanedPayloadText::append(text, data, autoGenerated, error);
    postEvent([&](LoggedEvent& record) {
        record.name = name;
        record.duration = duration;
        record.options = options;
        auto& payload = record.payloadToWrite();
        // The record is reused and may still hold older bytes or an older error. storeEvents()
        // reads one or the other according to this mark, so it has to be set each time.
        payload.written = written;
        payload.plain = plain;
        if (written) payload.bytes.assign(text.begin(), text.end());
        else payload.error = error;
    });
    // Above 65536 bytes the buffer is exchanged for an empty one, because clear() would not give
    // the memory back.
    if (text.capacity() > 64 * 1024) std::string().swap(text);  // one large event is not kept for the thread's life
}

// The fill function has to set the name, duration, options and data, since a reused record may
// still carry those of an earlier event.
template <typename Fill>
void OVAnalyticsInstance::postEvent(Fill&& fill) {
    state_->eventInbox.post(fill, [] { return NamedQueues::analytics(); },
                            [this](const platform::dispatch::QueueRef& queue, std::uint64_t batch) {
                                // Held strongly until the batch is stored, as a call's own block would.
                                return queue->submit([self = shared_from_this(), batch] {
                                    // The batch number tells the inbox which records to hand over,
                                    // and they go to storeEvents() as one span.
                                    self->state_->eventInbox.drain(
                                        batch, [&](std::span<LoggedEvent> events) { self->storeEvents(events); });
                                });
                            });
}

// Runs on the analytics queue with a whole batch. State is read once under the lock, so the batch
// shares one session, one user and one set of switches. Events take the session that is current
// when they are stored, which may be later than the one in which they were logged.
void OVAnalyticsInstance::storeEvents(std::span<LoggedEvent> events) {
    if (events.empty()) return;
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
    // The mark is refreshed even when the batch is not going to be stored.
    if (group) group->setBool(inBackground, kBackgroundStateKey);
    storing = storing && repository;

    // Each event would find the pending count one higher than the one before it; the first to
    // reach the batch size asks for a send, which runs after this batch is stored. The timer is
    // put back once for the whole batch.
    if (sender && !sender->isSending()) {
        const std::int64_t before = sender->numberOfPendingItems();
        // With 18 pending and three events to store, the events would find 18, 19 and 20, so a
        // limit of 20 asks for a send and a limit of 21 does not. When nothing is stored, only the
        // present count is compared.
        const std::int64_t last = before + (storing ? static_cast<std::int64_t>(events.size()) - 1 : 0);
        if (sender->requestedItemsMaxCount() <= last) {
            submitToSender([](EventsBatchSender& batchSender) { batchSender.sendImmediatelyNeedsLimitChecking(true); });
        }
        sender->resetTimer();
    }
    // Placed after the sender's part, so a batch that is not stored can still trigger a send and
    // reset the timer.
    if (!storing) return;

    // One header covers all events of the batch. The country code is upper-cased here, unlike in
    // the user attributes, and a user id that is not a whole decimal number is left out.
    DataRepository::NewEventsHeader header{
        std::move(sessionID), currentExperimentsList(),
        stringList(s.analyticsDefaults->objectForKey(kVQAnalyticsSegmentsKey)), upperCased(storedCountryCode()),
        currentLanguageCode(), numericUserID(userID)};
    std::vector<DataRepository::NewEvent> stored;
    stored.reserve(events.size());
    std::string text;
    for (auto& event : events) {
        // Read for each event on the queue, and stored in milliseconds.
        const double at = now();
        const bool autoGenerated = event.options.contains(EventOptions::autoGenerated());
        std::string error;
        std::optional<platform::foundation::Data> payload;
        bool plain = false;
        // Data that asyncLogEventCopying() wrote on the caller's thread is taken as it is; a
        // dictionary from asyncLogEvent() is cleaned and written here.
        if (auto* written = std::get_if<LoggedEvent::Payload>(&event.data)) {
            // Copied: the record keeps its room for a later call.
            if (written->written) payload.emplace(written->bytes.begin(), written->bytes.end());
            else error = written->error;
            plain = written->plain;
        } else {
            const auto& data = std::get<Dictionary>(event.data);
            // One text serves the whole loop, so its room is reused from event to event.
            text.clear();
            if (CleanedPayloadText::append(text, data, autoGenerated, error)) payload.emplace(text.begin(), text.end());
            plain = !CleanedPayloadText::mayHoldMetadata(data, autoGenerated);
        }
        // An event that cannot be written is reported and skipped, and the rest of the batch is
        // still stored.
        if (!payload) {
            ovsLog("The event \"" + event.name + "\" was not stored: its data cannot be written as JSON (" + error + ")",
                   MessageLoggingLevel::error);
            continue;
        }
        stored.push_back(DataRepository::NewEvent{std::move(event.name), std::move(*payload),
                                                  at * 1000, static_cast<double>(event.duration),
                                                  plain ? Event::PayloadForm::plainJSON : Event::PayloadForm::json});
    }
    const auto ids = repository->addEvents(header, stored);
    // One send per event of the batch, without limit checking. The requests are queued and run
    // after this function has returned.
    if (directSend) {
        for (std::size_t i = 0; i < events.size(); ++i)
            submitToSender([](EventsBatchSender& batchSender) { batchSender.sendImmediatelyNeedsLimitChecking(false); });
    }
    // Nothing was added, so there is no id to remember.
    if (ids.empty()) return;
    // The same manager supplies the earlier sources and event ids that asyncLogEvent() adds to
    // calls with the navigation-history option.
    auto history = analyticsHistoryManager();
    for (const auto& id : ids) history->saveEventID(id.uuidString());
}

// --- State ------------------------------------------------------------------------------------

bool OVAnalyticsInstance::isInBackground() const { return field(&State::isInBackground); }

std::uint64_t OVAnalyticsInstance::sessionTimeout() const { return field(&State::sessionTimeout); }

double OVAnalyticsInstance::sessionDuration() const {
    auto logger = field(&State::sessionTimeLogger);
    // Zero until the first session has set a logger.
    return logger ? logger->deltaTime() : 0;
}

std::shared_ptr<AnalyticsHistoryManager> OVAnalyticsInstance::analyticsHistoryManager() {
    // Made on first use under the mutex, so simultaneous first callers get the same manager.
    std::lock_guard lock(state_->mutex);
    if (!state_->analyticsHistoryManager) state_->analyticsHistoryManager = std::make_shared<AnalyticsHistoryManager>();
    return state_->analyticsHistoryManager;
}

std::shared_ptr<SamplingManager> OVAnalyticsInstance::samplingManager() {
    std::lock_guard lock(state_->mutex);
    if (!state_->samplingManager) {
        // The manager asks for the device id only when it needs it and does not keep the
        // environment alive; once that is gone the id is empty text.
        std::weak_ptr<EnvironmentVariables> environment = state_->environmentVariables;
        state_->samplingManager = std::make_shared<SamplingManager>([environment] {
            auto strong = environment.lock();
            return strong ? strong->deviceId() : std::string();
        });
    }
    return state_->samplingManager;
}

std::shared_ptr<DataRepository> OVAnalyticsInstance::dataRepository() const { return field(&State::dataRepository); }

std::shared_ptr<EventsBatchSender> OVAnalyticsInstance::eventsSender() const { return field(&State::eventsSender); }

std::shared_ptr<HTTPRequestReporter> OVAnalyticsInstance::httpReporter() const { return field(&State::httpReporter); }

std::optional<std::string> OVAnalyticsInstance::currentNetworkType() const { return field(&State::currentNetworkType); }

}  // namespace tresk
