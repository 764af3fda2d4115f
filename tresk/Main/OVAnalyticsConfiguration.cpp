// The facade's configuration operations, the app-group mirror, the endpoint appliers and the
// application of remote settings.
#include "platform/foundation/Bundle.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/LibraryIdentity.hpp"
#include "tresk/Core/Logger/RefusedCallLog.hpp"
#include "tresk/Crypto/TreskEncryptionKey.hpp"
#include "tresk/Main/DeviceInfo.hpp"
#include "tresk/DB/OVExperimentsManager.hpp"
#include "tresk/Main/LocationResolver.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsKeys.hpp"
#include "tresk/Main/OVAnalyticsState.hpp"
#include "tresk/Main/OVSharedGlobals.hpp"
#include "tresk/Main/SettingValueConversion.hpp"
#include "tresk/Main/Settings/SettingsHeaderValues.hpp"
#include "tresk/Main/VersionMigrator.hpp"
#include "tresk/Revenue/StoreEventsAnalyticsLogger.hpp"

namespace tresk {

using facade::instance;
using facade::State;

namespace {


// An absent text stays absent instead of turning into an empty string, so callers hand setObject
// either a real value or none. An empty but present string still becomes a Value.
std::optional<Value> textValue(const std::optional<std::string>& text) {
    return text ? std::optional<Value>(Value(*text)) : std::nullopt;
}

// An empty list gives an empty array, not a missing value, so storing a cleared list writes an
// array with no entries.
Value stringsValue(const std::vector<std::string>& list) {
    Array array;
    for (const auto& item : list) array.emplace_back(item);
    return Value(std::move(array));
}

Value dictionariesValue(const std::vector<Dictionary>& list) {
    Array array;
    for (const auto& item : list) array.emplace_back(item);
    return Value(std::move(array));
}

}  // namespace

// --- App name, group and the mirror ------------------------------------------------------------

void OVAnalytics::configSetAppName(const std::string& name, const std::optional<std::string>& groupName) {
    // Works in three stages: the group store is prepared with no lock held, the names go into the
    // state under the state mutex, and the request configuration is made or updated under the
    // configuration mutex. Where both mutexes are held at once here, the configuration mutex is
    // taken first; code that took them the other way round could deadlock.
    auto self = instance();
    State& s = *self->state_;
    UserDefaultsRef group;
    if (groupName) {
        // Migration is called before the suite is opened and before the state points at it, so
        // nobody gets this store through the state until that call has returned.
        VersionMigrator::migrateFor(*groupName);
        group = PlatformUserDefaults::suiteNamed(*groupName);
    }
    // Decided under the lock and acted on after it. Naming the same group twice gives true, then
    // false, because the second insert finds the name present. A null store stops the && before
    // the insert, so the name is not marked and a later call can still replicate it.
    bool replicate = false;
    {
        std::lock_guard lock(s.mutex);
        s.appName = name;
        // Without a group name, a group and store set by an earlier call stay in place; only the
        // app name changes.
        if (groupName) {
            s.groupName = groupName;
            s.sharedUserDefaults = group;
            // The same group named again is already replicated.
            replicate = group && s.replicatedGroups.insert(*groupName).second;
        }
    }
    if (replicate) s.comboDefaults->addDefaults(group);
    if (groupName) {
        // The queued job holds the instance weakly, so waiting on the queue does not keep it
        // alive; if the instance has gone by then, nothing is mirrored.
        std::weak_ptr<OVAnalyticsInstance> weak = self;
        NamedQueues::analytics()->async([weak] {
            if (auto strong = weak.lock()) strong->synchronizeCurrentSharedDefaults();
        });
    }
    std::lock_guard configLock(s.configMutex);
    self->createRemoteSettingsRequestConfigIfNeeded();
    // A configuration made by the call above already took the name from the state. This line
    // serves one that existed before, which that call leaves untouched.
    if (auto config = s.settingsHandler ? s.settingsHandler->requestConfig() : nullptr) config->setAppName(name);
}

// Looks up the group store when the job runs, not when it was queued. If group A and then group B
// are named before the queue gets to work, both jobs write to B.
void OVAnalyticsInstance::synchronizeCurrentSharedDefaults() {
    UserDefaultsRef group = field(&State::sharedUserDefaults);
    synchronizeSharedDefaults(group);
}

// Copies the changeable fields under the state mutex and writes to the store after releasing it,
// so other callers do not wait for the writes. The user id, segments, experiments and language
// code are not part of this mirror: their own setters write them to the group that is set at that
// moment.
void OVAnalyticsInstance::synchronizeSharedDefaults(const UserDefaultsRef& store) {
    if (!store) return;
    State& s = *state_;
    std::optional<std::string> groupName, appName;
    std::optional<URL> url;  // the URL fields are read under the lock only
    {
        std::lock_guard lock(s.mutex);
        groupName = s.groupName;
        appName = s.appName;
        // The URL set by the host wins; the default, which remote settings may have replaced, is
        // used when there is none.
        url = s.customURL.value_or(s.defaultURL);
    }
    store->setObject(Value(s.environmentVariables->deviceId()), "kAnalyticsDeviceId");
    store->setObject(textValue(groupName), "kAnalyticsAppGroupName");
    store->setObject(textValue(appName), "kAnalyticsAppName");
    store->setURL(url, kAnalyticsUrlKey);
    store->setObject(Value(storedCountryCode()), kAnalyticsCountryCodeKey);
    store->setObject(Value(kLibraryVersion), kTreskLibVersionKey);
    store->setObject(textValue(s.environmentVariables->idForAdvertisers()), kAnalyticsAdvertisingIdKey);
    // With no cached settings the key is left alone, so a dictionary written by an earlier mirror
    // stays there.
    if (auto cache = s.settingsHandler ? s.settingsHandler->settingsCache() : std::nullopt) {
        store->setObject(Value(*cache), "kAnalyticsSettingsDictionary");
    }
}

// Under the configuration lock, so the check and the install are one step.
void OVAnalyticsInstance::createRemoteSettingsRequestConfigIfNeeded() {
    State& s = *state_;
    // An existing configuration is never rebuilt. Later changes to the app name, API key, debug
    // flag or URL therefore have to be pushed into it by their own setters; changing the state
    // alone would not reach it.
    if (!s.settingsHandler || s.settingsHandler->requestConfig()) return;
    std::optional<std::string> appName, apiKey;
    bool debug = false;
    {
        std::lock_guard lock(s.mutex);
        appName = s.appName;
        apiKey = s.apiKey;
        debug = s.isDebugModeEnabled;
    }
    auto device = DeviceInfo::shared();
    // The app name may still be unset, for instance when the settings URL is configured first. It
    // then starts as an empty string, and configSetAppName fills it in later.
    auto config = std::make_shared<SettingsRequestConfig>(
        Defines::getSettingsUrl(), appName.value_or(""), s.environmentVariables->currentVersion(),
        platform::uikit::UIDevice::current().systemVersion(), installDateString(), device->platformString(),
        s.environmentVariables->deviceId(), device->isTablet(), debug);
    if (auto version = platform::foundation::Bundle::main().objectForInfoDictionaryKey("CFBundleVersion");
        version && version->asString()) {
        config->setVersionCode(*version->asString());
    }
    // A key set before the app name still reaches the request.
    config->setApiKey(apiKey);

    // Language, segments and experiments are passed as callbacks, so they are looked up when asked
    // for and not frozen at creation. The instance reaches this configuration through its state
    // and settings handler, so a strong capture would make a cycle that keeps the instance alive.
    std::weak_ptr<OVAnalyticsInstance> weak = weak_from_this();
    UserDefaultsRef library = s.analyticsDefaults;
    config->setLanguageCode([weak] {
        auto self = weak.lock();
        return self ? self->currentLanguageCode() : std::string("unknown");
    });
    // Reads the key that applySegments writes, so a new segment list reaches later requests
    // without being pushed into the configuration.
    config->setSegments([library] { return facade::stringList(library->objectForKey(kVQAnalyticsSegmentsKey)); });
    config->setExperiments([weak]() -> std::optional<std::vector<Dictionary>> {
        auto self = weak.lock();
        if (!self) return std::nullopt;
        return self->state_->experimentsManager->updateForceChangedExperimentsIfNeeded();
    });
    // Reads back the list that applyExperiments stored under this key, separately from the
    // experiments manager's answer above.
    config->setInternalExperiments(
        [library] { return SettingValueConversion::dictionaryList(library->objectForKey(kVQAnalyticsExperimentsKey)); });
    // Installed last, so whoever finds a configuration through requestConfig() gets one with its
    // callbacks already set.
    s.settingsHandler->setRequestConfig(std::move(config));
}

// --- Identity, segments, experiments -----------------------------------------------------------

void OVAnalytics::configSetUserID(const std::optional<std::string>& userID) {
    auto self = instance();
    // setupAnalytics reads the user id and applies it again under this same lock. Without it,
    // setup could read "a", the host could set "b", and setup would then put "a" back.
    std::lock_guard configLock(self->state_->configMutex);
    self->applyUserID(userID);
}

// Both callers hold the configuration mutex; this takes the state mutex itself, so it must not be
// called with that one held. An absent id clears the one in the state.
void OVAnalyticsInstance::applyUserID(const std::optional<std::string>& userID) {
    UserDefaultsRef group;
    {
        std::lock_guard lock(state_->mutex);
        state_->userID = userID;
        group = state_->sharedUserDefaults;
    }
    if (group) group->setObject(textValue(userID), "kAnalyticsUserId");
}

// The key is kept in the state even when there is no request configuration yet; the configuration
// copies it from there when it is made.
void OVAnalytics::configSetApiKey(const std::string& key) {
    auto self = instance();
    std::lock_guard configLock(self->state_->configMutex);  // against a request configuration being made
    {
        std::lock_guard lock(self->state_->mutex);
        self->state_->apiKey = key;
    }
    if (auto config = self->state_->settingsHandler ? self->state_->settingsHandler->requestConfig() : nullptr) {
        config->setApiKey(key);
    }
}

// A missing list is refused and logged, while an empty list is a valid call that replaces the
// current segments.
void OVAnalytics::configSetSegments(const std::optional<std::vector<std::string>>& segments) {
    auto self = instance();
    if (!segments) {
        logRefusedCall("OVAnalytics.configSetSegments", "no segment list was given; the segments stay as they are");
        return;
    }
    self->applySegments(segments);
}

// Also called with the remote "segments" setting, where a missing list is normal, so it returns
// without logging. The filtered list, not the given one, goes to the state, the library store and
// the group, because the request configuration reads it back from the library store for sending.
void OVAnalyticsInstance::applySegments(const std::optional<std::vector<std::string>>& given) {
    if (!given) return;
    bool dropped = false;
    const auto segments = SettingsHeaderValues::sendableSegments(*given, &dropped);
    if (dropped) ovsLog("A segment holds CR, LF or NUL and cannot be sent in a header; it is not kept", MessageLoggingLevel::warning);
    UserDefaultsRef group;
    {
        std::lock_guard lock(state_->mutex);
        state_->segments = segments;
        group = state_->sharedUserDefaults;
    }
    state_->analyticsDefaults->setObject(stringsValue(segments), kVQAnalyticsSegmentsKey);
    if (group) group->setObject(stringsValue(segments), "kAnalyticsSegments");
}

void OVAnalytics::configSetExperiments(const std::optional<std::vector<Dictionary>>& experiments) {
    auto self = instance();
    if (!experiments) {
        logRefusedCall("OVAnalytics.configSetExperiments", "no experiment list was given; the experiments stay as they are");
        return;
    }
    self->applyExperiments(experiments);
}

// Shared by the host's call and remote settings, like applySegments. There is no copy in the
// state: the experiments manager holds the list, and the library store and the group get the same
// filtered version.
void OVAnalyticsInstance::applyExperiments(const std::optional<std::vector<Dictionary>>& given) {
    if (!given) return;
    bool dropped = false;
    const auto experiments = SettingsHeaderValues::sendableExperiments(*given, &dropped);
    if (dropped) {
        ovsLog("An experiment's name or variant holds CR, LF or NUL and cannot be sent in a header; it is not kept",
               MessageLoggingLevel::warning);
    }
    UserDefaultsRef group = field(&State::sharedUserDefaults);
    state_->experimentsManager->setExperiments(experiments);
    state_->analyticsDefaults->setObject(dictionariesValue(experiments), kVQAnalyticsExperimentsKey);
    if (group) group->setObject(dictionariesValue(experiments), kAnalyticsExperimentsKey);
}

void OVAnalytics::configSetLanguageCode(const std::string& languageCode) {
    auto self = instance();
    UserDefaultsRef group;
    {
        std::lock_guard lock(self->state_->mutex);
        group = self->state_->sharedUserDefaults;
    }
    self->state_->analyticsDefaults->setObject(Value(languageCode), kLanguageCodeKey);
    if (group) group->setObject(Value(languageCode), kLanguageCodeKey);
    // Logged as an overwrite because a language replaces the previous one; an increment would try
    // to add to it.
    self->logAttribute("language_code", Value(languageCode), std::optional(OVAnalyticsAttributeType::overwrite));
}

void OVAnalytics::configSetAllowIDFA(bool allowed) {
    auto self = instance();
    State& s = *self->state_;
    UserDefaultsRef group = self->field(&State::sharedUserDefaults);
    s.analyticsDefaults->setBool(allowed, kAnalyticsIDFAAllowedKey);
    // Behind any mirror already queued, which may have read the previous identifier.
    if (group) {
        // The identifier is read when the job runs, not captured here. The job holds the group
        // store and the environment object but not the instance, and it relies on the queue
        // running its jobs in order.
        NamedQueues::analytics()->async([group, environment = s.environmentVariables] {
            group->setObject(textValue(environment->idForAdvertisers()), kAnalyticsAdvertisingIdKey);
        });
    }
}

// --- Batching and sessions ---------------------------------------------------------------------

void OVAnalytics::configSetTimeInterval(std::uint64_t seconds) {
    auto self = instance();
    // Keeps the state and the sender in step with setupAnalytics, which reads the interval and
    // pushes it under the same lock. Otherwise setup could read 30, this call could store and push
    // 60, and setup would then push 30, leaving 60 in the state and 30 in the sender.
    std::lock_guard configLock(self->state_->configMutex);
    std::shared_ptr<EventsBatchSender> sender;
    {
        std::lock_guard lock(self->state_->mutex);
        self->state_->timeInterval = seconds;
        sender = self->state_->eventsSender;
    }
    // Called after the state mutex is released, on a copied pointer that keeps the sender alive.
    // With no sender yet, the value waits in the state until setupAnalytics pushes it.
    if (sender) sender->configSetTimeInterval(seconds);
}

// Takes milliseconds but keeps whole seconds, rounding down: 1500 becomes 1 and 999 becomes 0.
// Nothing is pushed to another object, so the state mutex is enough.
void OVAnalytics::configSetSessionTimeout(std::uint64_t milliseconds) {
    auto self = instance();
    std::lock_guard lock(self->state_->mutex);
    self->state_->sessionTimeout = milliseconds / 1000;
}

void OVAnalytics::configSetEventsBatchCount(std::int64_t count) {
    auto self = instance();
    // Checked before either field or sender is touched, so a refused count such as 0 or -5 changes
    // nothing.
    if (count < 1) {
        logRefusedCall("OVAnalytics.configSetEventsBatchCount",
                       std::to_string(count) + " is below 1; the batch size stays " +
                           std::to_string(self->field(&State::eventsBatchCount)));
        return;
    }
    std::lock_guard configLock(self->state_->configMutex);
    std::shared_ptr<EventsBatchSender> sender;
    {
        std::lock_guard lock(self->state_->mutex);
        self->state_->eventsBatchCount = count;
        sender = self->state_->eventsSender;
    }
    if (sender) sender->setRequestedItemsMaxCount(count);
}

// The status is kept by SubscriptionStatusStore and not in the state, so neither mutex is taken
// here.
void OVAnalytics::configSetSubscriptionStatus(OVAnalyticsSubscriptionStatus status) {
    instance();
    SubscriptionStatusStore::setStatus(status);
}

// --- Endpoints ---------------------------------------------------------------------------------

void OVAnalytics::configSetAnalyticsURL(const URL& url) {
    auto self = instance();
    if (!facade::validHost(url)) {
        logRefusedCall("OVAnalytics.configSetAnalyticsURL", "the URL has no host; the events endpoint stays as it was");
        return;
    }
    std::lock_guard configLock(self->state_->configMutex);
    {
        std::lock_guard lock(self->state_->mutex);
        // Kept apart from the default URL, so an "analytics_url" arriving later with remote
        // settings changes the default but does not displace the host's choice.
        self->state_->customURL = url;
    }
    self->applyAnalyticsURL(url);
}

// Checks the host again because setupAnalytics calls this directly with a URL that may come from
// remote settings or the default. The configuration mutex must be held by the caller, and the
// state mutex must be free.
void OVAnalyticsInstance::applyAnalyticsURL(const URL& url) {
    if (!facade::validHost(url)) return;
    std::shared_ptr<EventsBatchSender> sender;
    UserDefaultsRef group;
    {
        std::lock_guard lock(state_->mutex);
        sender = state_->eventsSender;
        group = state_->sharedUserDefaults;
    }
    if (sender) sender->setRequestUrl(url);
    // Behind any mirror already queued, which may have read the previous URL.
    if (group) NamedQueues::analytics()->async([group, url] { group->setURL(url, kAnalyticsUrlKey); });
}

void OVAnalytics::configSetHTTPReporterURL(const URL& url) {
    auto self = instance();
    if (!facade::validHost(url)) {
        logRefusedCall("OVAnalytics.configSetHTTPReporterURL", "the URL has no host; the reports endpoint stays as it was");
        return;
    }
    std::lock_guard configLock(self->state_->configMutex);
    {
        std::lock_guard lock(self->state_->mutex);
        self->state_->customReportURL = url;
    }
    self->applyHttpReporterURL(url);
}

// The reporter has an events sender of its own, separate from the one applyAnalyticsURL changes.
// Without a reporter the URL just stays in the state, and setupAnalytics applies it again. Unlike
// the events URL, it is not written to the group.
void OVAnalyticsInstance::applyHttpReporterURL(const URL& url) {
    if (!facade::validHost(url)) return;
    std::shared_ptr<HTTPRequestReporter> reporter;
    {
        std::lock_guard lock(state_->mutex);
        reporter = state_->httpReporter;
    }
    if (reporter && reporter->eventsSender()) reporter->eventsSender()->setRequestUrl(url);
}

void OVAnalytics::configSetSettingsURL(const URL& url) {
    auto self = instance();
    if (!facade::validHost(url)) {
        logRefusedCall("OVAnalytics.configSetSettingsURL", "the URL has no host; the settings endpoint stays as it was");
        return;
    }
    std::lock_guard configLock(self->state_->configMutex);
    // This URL is not kept in the state, so there must be a configuration to receive it. After
    // this call one is missing only if there is no settings handler, and then the URL goes
    // nowhere.
    self->createRemoteSettingsRequestConfigIfNeeded();
    if (auto config = self->state_->settingsHandler ? self->state_->settingsHandler->requestConfig() : nullptr) {
        config->setUrl(url);
    }
}

// --- Switches ----------------------------------------------------------------------------------

void OVAnalytics::configSetAnalyticsEnabled(bool enabled) {
    // Only stores the flag. The HTTP reporter is neither started nor paused from here;
    // applyHttpReportEnabled looks at the flag the next time it runs.
    auto self = instance();
    std::lock_guard lock(self->state_->mutex);
    self->state_->isAnalyticsEnabled = enabled;
}

void OVAnalytics::configSetDirectSendEnabled(bool enabled) {
    auto self = instance();
    std::lock_guard lock(self->state_->mutex);
    self->state_->isDirectSendEnabled = enabled;
}

void OVAnalytics::configSetAttributeLoggingEnabled(bool enabled) {
    auto self = instance();
    std::lock_guard lock(self->state_->mutex);
    self->state_->isAttributeLoggingEnabled = enabled;
}

void OVAnalytics::configSetHTTPReportEnabled(bool enabled) {
    auto self = instance();
    std::lock_guard configLock(self->state_->configMutex);
    self->applyHttpReportEnabled(enabled);
}

// The wish is stored even when there is no reporter. With one, enabling starts it only while
// analytics is on, and disabling pauses it whatever the analytics flag says. Enabling while
// analytics is off does neither, so the reporter stays as it is.
void OVAnalyticsInstance::applyHttpReportEnabled(bool enabled) {
    std::shared_ptr<HTTPRequestReporter> reporter;
    bool analyticsEnabled = false;
    {
        std::lock_guard lock(state_->mutex);
        state_->isNetworkMonitoringEnabled = enabled;
        reporter = state_->httpReporter;
        analyticsEnabled = state_->isAnalyticsEnabled;
    }
    if (!reporter) return;
    if (enabled && analyticsEnabled) {
        reporter->start();  // starts an undefined reporter, resumes a paused one
    } else if (!enabled) {
        reporter->pause();  // only a started reporter pauses
    }
}

void OVAnalytics::configSetDebugModeEnabled(bool enabled) {
    auto self = instance();
    std::lock_guard configLock(self->state_->configMutex);
    self->applyDebugModeEnabled(enabled);
}

// The flag lives in three places: the state, the sender and the request configuration. The
// caller's configuration mutex keeps them from being updated in different orders by two calls. A
// missing sender or configuration is skipped; the state still holds the value for later.
void OVAnalyticsInstance::applyDebugModeEnabled(bool enabled) {
    std::shared_ptr<EventsBatchSender> sender;
    {
        std::lock_guard lock(state_->mutex);
        state_->isDebugModeEnabled = enabled;
        sender = state_->eventsSender;
    }
    if (sender) {
        if (enabled) {
            sender->enableAnalyticsDebugMode();
        } else {
            sender->disableAnalyticsDebugMode();
        }
    }
    if (auto config = state_->settingsHandler ? state_->settingsHandler->requestConfig() : nullptr) {
        config->setIsDebugModeEnabled(enabled);
    }
}

// The store manager's calls only queue work on its queue, so the facade makes them under its
// lock: enabling, switching debug logging, replacing and dropping the manager then happen in one
// order, and a manager that was let go of is ended before any other step sees the slot.

void OVAnalytics::configSetRevenueDebugEnabled(bool enabled) {
    auto self = instance();
    std::lock_guard lock(self->state_->mutex);
    self->state_->isRevenueDebugEnabled = enabled;
    // Reaches only a manager that already exists. configSetRevenueTracking turns debug recording
    // on for the manager it makes, so switching it off has to come after that call.
    if (self->state_->store) self->state_->store->allowDebugLogging(enabled);
}

void OVAnalytics::configSetRevenueTracking(const std::vector<std::string>& productIds) {
    auto self = instance();
    // An empty list selects adaptive tracking; one or more ids restrict tracking to those
    // products.
    auto mode = productIds.empty() ? AppStoreManager::TrackingMode::adaptive() : AppStoreManager::TrackingMode::restricted(productIds);
    // The instance owns the manager, which is given the logger, so the logger's callback holds the
    // instance weakly to avoid a cycle. Events arriving after the instance has gone are dropped.
    std::weak_ptr<OVAnalyticsInstance> weak = self;
    auto logger = std::make_shared<StoreEventsAnalyticsLogger>([weak](const std::string& name, const Dictionary& parameters) {
        if (auto strong = weak.lock()) strong->asyncLogEvent(name, parameters, 0, EventOptions::none());
    });
    logger->setIgnoreList({TransactionState::unfinished(), TransactionState::unknown()});
    auto store = AppStoreManager::make(std::move(mode), true, true, std::make_shared<Dispatcher>(NamedQueues::revenueTracking()),
                                       NetworkStatusMonitor::shared(), std::move(logger));
    // Declared ahead of the guard on purpose: locals are destroyed in reverse order, so the mutex
    // is unlocked before this pointer lets go of the old manager.
    std::shared_ptr<AppStoreManager> previous;  // released after the unlock: its teardown stops observers
    std::lock_guard lock(self->state_->mutex);
    // Remembered so that enableRevenueTracking can build an equal manager after
    // disableRevenueTracking has dropped this one.
    self->state_->appProductIds = productIds;
    previous = std::exchange(self->state_->store, store);
    if (previous) previous->endTracking();
    // Debug recording is on from here, whatever the revenue debug flag says, until it is switched off.
    store->enableTracking(true);
}

void OVAnalytics::configSetDebugConsoleLogging(OVAnalyticsDebugConsoleLoggingType type) {
    auto self = instance();
    {
        std::lock_guard lock(self->state_->mutex);
        // The state keeps the value exactly as given, while the logger gets the checked one: a raw
        // 2 passes unchanged, a raw 3 stays 3 here but reaches the logger as none.
        self->state_->consoleLoggingType = type;
    }
    // Values outside the three kinds turn console output off.
    DebugMessageLogger::shared().changeTo(static_cast<unsigned>(type) <= 2 ? type : OVAnalyticsDebugConsoleLoggingType::none);
}

// An empty key removes the builder, which ends signing. A malformed one is logged but still gets a
// builder. The builder is made before the state mutex is taken, and key and builder are then
// replaced together.
void OVAnalytics::configSetSigningKey(const std::string& key) {
    auto self = instance();
    std::shared_ptr<DigitalSignatureBuilder> builder;
    if (!key.empty() && !TreskEncryptionKey::fromCompoundKey(key)) {
        // Kept all the same, as a well-formed key would be: signing is what skips it, per upload.
        logRefusedCall("OVAnalytics.configSetSigningKey", "the key is not of the form KEY:PUBLIC_ID; uploads go out unsigned");
    }
    if (!key.empty()) {
        std::weak_ptr<OVAnalyticsInstance> weak = self;
        // The app name is looked up on each call, so a name set after the key is still picked up.
        // The callback locks the state mutex, so the builder must not ask for the name while its
        // caller holds that mutex.
        builder = std::make_shared<DigitalSignatureBuilder>(key, [weak] {
            auto strong = weak.lock();
            if (!strong) return std::string();
            std::lock_guard lock(strong->state_->mutex);
            return strong->state_->appName.value_or("");
        });
    }
    std::lock_guard lock(self->state_->mutex);
    self->state_->encryptionSecretKey = key;
    self->state_->digitalSignatureBuilder = std::move(builder);
}

// These pairs forward to the matching setters, so the locking and the pushing to other objects
// stay in one place. The revenue pair below differs because it has a manager to build or to end.
void OVAnalytics::enableAnalytics() { configSetAnalyticsEnabled(true); }
void OVAnalytics::disableAnalytics() { configSetAnalyticsEnabled(false); }
void OVAnalytics::enableDebugMode() { configSetDebugModeEnabled(true); }
void OVAnalytics::disableDebugMode() { configSetDebugModeEnabled(false); }
void OVAnalytics::enableHTTPReport() { configSetHTTPReportEnabled(true); }
void OVAnalytics::disableHTTPReport() { configSetHTTPReportEnabled(false); }
void OVAnalytics::enableDirectSend() { configSetDirectSendEnabled(true); }
void OVAnalytics::disableDirectSend() { configSetDirectSendEnabled(false); }
void OVAnalytics::enableAttributeLogging() { configSetAttributeLoggingEnabled(true); }
void OVAnalytics::disableAttributeLogging() { configSetAttributeLoggingEnabled(false); }

// An existing manager is enabled again under the lock. Otherwise one is built from the remembered
// product ids, and with none remembered that means adaptive tracking. The lock is released first
// because configSetRevenueTracking takes the same mutex.
void OVAnalytics::enableRevenueTracking() {
    auto self = instance();
    std::vector<std::string> productIds;
    {
        std::lock_guard lock(self->state_->mutex);
        if (self->state_->store) {
            self->state_->store->enableTracking(true);
            return;
        }
        productIds = self->state_->appProductIds;
    }
    configSetRevenueTracking(productIds);
}

void OVAnalytics::disableRevenueTracking() {
    auto self = instance();
    std::shared_ptr<AppStoreManager> store;
    {
        std::lock_guard lock(self->state_->mutex);
        // Moving the pointer out leaves the slot null, so later callers see no manager. The
        // product ids are left alone for a later enable.
        store = std::move(self->state_->store);
        if (store) store->endTracking();
    }
    // Let go here, outside the lock; a job still queued may hold the manager a little longer.
}

// --- Remote settings ---------------------------------------------------------------------------

void OVAnalyticsInstance::setupAnalytics() {
    // Runs in two phases. Remote values are first written into the state one at a time under short
    // locks; then the resulting state is read once and pushed to the sender, reporter and request
    // configuration. A setting that is missing or out of range leaves the current value in place.
    State& s = *state_;
    // Three cases matter: settings say on, say off, or say nothing. Only in the last does the
    // stored flag decide.
    std::optional<bool> remoteReporting;
    if (s.settingsHandler && s.settingsHandler->settingsCache()) {
        applySegments(facade::stringList(settingValue("segments")));
        applyExperiments(SettingValueConversion::dictionaryList(settingValue("experiments")));

        // The sender gets the interval and the batch size with the rest, at the end.
        if (auto log = settingValue("log"); log && log->asDictionary()) {
            const Dictionary& entries = *log->asDictionary();
            // Gives nothing for a missing key or an entry that is not a number, so the checks
            // below need to test only the range.
            auto integer = [&](const char* key) -> std::optional<std::int64_t> {
                auto it = entries.find(key);
                if (it == entries.end() || !it->second.isNumber()) return std::nullopt;
                return it->second.int64Value();
            };
            // Sent in milliseconds and kept in seconds, as in configSetSessionTimeout: 1800000
            // becomes 1800. Negative values are skipped because the cast to unsigned would turn
            // them into enormous ones.
            if (auto timeout = integer("session_timeout"); timeout && *timeout >= 0) {
                std::lock_guard lock(s.mutex);
                s.sessionTimeout = static_cast<std::uint64_t>(*timeout / 1000);
            }
            // Already in the unit configSetTimeInterval uses, so it is stored undivided; 30 stays
            // 30.
            if (auto interval = integer("event_flush_interval"); interval && *interval >= 0) {
                std::lock_guard lock(s.mutex);
                s.timeInterval = static_cast<std::uint64_t>(*interval);
            }
            // Remote settings can turn direct sending on but not off: false, a missing entry or
            // one that is not a boolean leaves the flag as it was. The first asBool() tests that
            // there is a boolean, the second reads it.
            if (auto it = entries.find("direct_send"); it != entries.end() && it->second.asBool() && *it->second.asBool()) {
                std::lock_guard lock(s.mutex);
                s.isDirectSendEnabled = true;
            }
            if (auto count = integer("events_batch_count"); count && *count >= 1) {
                std::lock_guard lock(s.mutex);
                s.eventsBatchCount = *count;
            }
        }
        // Written to the default, so a reports URL set by the host still wins when the two are
        // combined below.
        if (auto url = SettingValueConversion::urlFromText(settingValue("request_stat_log_url"))) {
            std::lock_guard lock(s.mutex);
            s.defaultReportURL = *url;
        }
        remoteReporting = SettingValueConversion::boolValue(settingValue(kRequestStatLogSetting));
        if (auto api = settingValue("api"); api && api->asDictionary()) {
            const Value* analytics = api->find("analytics_url");
            if (auto url = SettingValueConversion::urlFromText(analytics ? std::optional<Value>(*analytics) : std::nullopt)) {
                std::lock_guard lock(s.mutex);
                s.defaultURL = *url;
            }
        }
    }

    // Re-applied whether or not settings were found; the host's URLs win over the defaults. Read
    // and pushed as one step against the host's configuration calls.
    std::lock_guard configLock(s.configMutex);
    std::shared_ptr<EventsBatchSender> sender;
    std::optional<URL> eventsURL, reportsURL;  // the URL fields are read under the lock only
    std::optional<std::string> userID;
    std::uint64_t interval = 0;
    std::int64_t batchCount = 0;
    bool debug = false;
    bool reporting = false;
    {
        std::lock_guard lock(s.mutex);
        sender = s.eventsSender;
        // A remote value overrides the stored flag, and applyHttpReportEnabled then stores the
        // result. With the flag on and a remote off, reporting stops and the flag is off
        // afterwards too.
        reporting = remoteReporting.value_or(s.isNetworkMonitoringEnabled);
        eventsURL = s.customURL.value_or(s.defaultURL);
        reportsURL = s.customReportURL.value_or(s.defaultReportURL);
        userID = s.userID;
        interval = s.timeInterval;
        batchCount = s.eventsBatchCount;
        debug = s.isDebugModeEnabled;
    }
    // The state mutex is free again here, which the appliers need since each takes it themselves;
    // the configuration mutex stays held until the end. Both optionals were filled in the block
    // above, so they can be dereferenced.
    applyAnalyticsURL(*eventsURL);
    applyHttpReporterURL(*reportsURL);
    applyUserID(userID);
    if (sender) {
        sender->configSetTimeInterval(interval);
        // The setter and the remote setting already refuse counts below 1; this applies the same
        // rule to a value neither of them wrote.
        if (batchCount >= 1) sender->setRequestedItemsMaxCount(batchCount);
    }
    // Comes after the reports URL has been pushed, so a reporter started here already has its
    // endpoint.
    applyHttpReportEnabled(reporting);
    applyDebugModeEnabled(debug);
}

void OVAnalytics::refreshSettings() {
    auto self = instance();
    // The new measurement begins before the request is made, and it begins even when there is no
    // settings handler to ask.
    self->startNewMeasurement();
    // The handler stamps the fetch start and sends nothing while a request is in flight.
    if (auto handler = self->state_->settingsHandler) handler->requestSettings();
}

}  // namespace tresk
