// Remote-settings values on the facade: the lookup with forced variants, the typed getters,
// the derived values it publishes, experiments and the settings measurements.
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/StandardOutput.hpp"
#include "tresk/Core/Logger/RefusedCallLog.hpp"
#include "tresk/DB/OVExperimentsManager.hpp"
#include "tresk/Main/DeviceInfo.hpp"
#include "tresk/Main/LocationResolver.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsKeys.hpp"
#include "tresk/Main/OVAnalyticsState.hpp"
#include "tresk/Main/SettingValueConversion.hpp"

namespace tresk {

namespace {

// Turns one of Value's pointer-returning accessors into an optional. A missing value and a value
// the accessor rejects with null both become nullopt, so callers cannot tell them apart:
// stringForKey("k", "d") answers "d" in either case.
template <typename T>
std::optional<T> ifPresent(const std::optional<Value>& value, const T* (Value::*as)() const) {
    if (!value) return std::nullopt;
    // The result is copied because the pointer may refer to storage inside the Value, which in the
    // getters below is a temporary that dies with the calling expression.
    if (const T* typed = ((*value).*as)()) return *typed;
    return std::nullopt;
}

}  // namespace

// --- Lookup ------------------------------------------------------------------------------------

std::optional<Value> OVAnalytics::settingValue(const std::string& key) {
    // Runs on every lookup, before it is known whether the key has a value. All typed getters pass
    // through here by way of objectForKey, so reading a setting is also what reports
    // participation; getExperimentSettings alone reads without it.
    state_->experimentsManager->experimentParticipateFromSettingsName(key);
    return getExperimentSettings(key);
}

// Looks in the forced variants first and in the cached remote settings second. With forced {"a":
// 1} and cache {"a": 2, "b": 3}, "a" gives 1 and "b" gives 3: a key absent from the forced set
// falls through instead of ending the search. No handler, no cache or an unknown key gives
// nullopt.
std::optional<Value> OVAnalytics::getExperimentSettings(const std::string& key) {
    if (auto forced = state_->analyticsDefaults->objectForKey(kSettingsWithSelectedVariantKey)) {
        // The pointer found belongs to the local forced value, so the entry is copied out before
        // that goes out of scope.
        if (const Value* value = forced->find(key)) return *value;
    }
    if (!state_->settingsHandler) return std::nullopt;
    auto cache = state_->settingsHandler->settingsCache();
    if (!cache) return std::nullopt;
    auto it = cache->find(key);
    if (it == cache->end()) return std::nullopt;
    return it->second;
}

// --- Typed getters -----------------------------------------------------------------------------

std::optional<Value> OVAnalytics::objectForKey(const std::string& key) { return shared()->settingValue(key); }

std::optional<std::string> OVAnalytics::stringForKey(const std::string& key) {
    return ifPresent(objectForKey(key), &Value::asString);
}
// The default replaces only an absent result. An empty string that is stored counts as present and
// is returned as it is.
std::string OVAnalytics::stringForKey(const std::string& key, const std::string& defaultValue) {
    return stringForKey(key).value_or(defaultValue);
}

std::optional<Array> OVAnalytics::arrayForKey(const std::string& key) { return ifPresent(objectForKey(key), &Value::asArray); }
// Takes an optional default, so the result can still be nullopt; the overload with a plain Array
// default always yields an array.
std::optional<Array> OVAnalytics::arrayForKey(const std::string& key, const std::optional<Array>& defaultValue) {
    auto value = arrayForKey(key);
    // Tests presence, not content: a stored empty array wins over the default.
    return value ? value : defaultValue;
}
Array OVAnalytics::arrayForKey(const std::string& key, const Array& defaultValue) {
    return arrayForKey(key).value_or(defaultValue);
}

std::optional<Dictionary> OVAnalytics::dictionaryForKey(const std::string& key) {
    return ifPresent(objectForKey(key), &Value::asDictionary);
}
std::optional<Dictionary> OVAnalytics::dictionaryForKey(const std::string& key, const std::optional<Dictionary>& defaultValue) {
    auto value = dictionaryForKey(key);
    return value ? value : defaultValue;
}
Dictionary OVAnalytics::dictionaryForKey(const std::string& key, const Dictionary& defaultValue) {
    return dictionaryForKey(key).value_or(defaultValue);
}

// Numbers and booleans go through SettingValueConversion instead of ifPresent, so the rules for
// which stored values count as a number are kept in that one place.
std::optional<std::int64_t> OVAnalytics::integerForKey(const std::string& key) {
    return SettingValueConversion::int64Value(objectForKey(key));
}
// A stored 0 is a value: with a default of 5 the answer is 0, and 5 is returned only when the
// conversion gives nothing.
std::int64_t OVAnalytics::integerForKey(const std::string& key, std::int64_t defaultValue) {
    return integerForKey(key).value_or(defaultValue);
}

// Read as a double and then narrowed, so digits beyond float precision are lost: 16777217 comes
// back as 16777216. Use doubleForKey where that matters.
std::optional<float> OVAnalytics::floatForKey(const std::string& key) {
    auto value = SettingValueConversion::doubleValue(objectForKey(key));
    return value ? std::optional<float>(static_cast<float>(*value)) : std::nullopt;
}
float OVAnalytics::floatForKey(const std::string& key, float defaultValue) { return floatForKey(key).value_or(defaultValue); }

std::optional<double> OVAnalytics::doubleForKey(const std::string& key) {
    return SettingValueConversion::doubleValue(objectForKey(key));
}
double OVAnalytics::doubleForKey(const std::string& key, double defaultValue) {
    return doubleForKey(key).value_or(defaultValue);
}

std::optional<bool> OVAnalytics::boolForKey(const std::string& key) { return SettingValueConversion::boolValue(objectForKey(key)); }
// An optional holding false is still present, so a stored false is returned even when the default
// is true.
bool OVAnalytics::boolForKey(const std::string& key, bool defaultValue) { return boolForKey(key).value_or(defaultValue); }

std::optional<URL> OVAnalytics::urlForKey(const std::string& key) { return ifPresent(objectForKey(key), &Value::asURL); }
URL OVAnalytics::URLForKey(const std::string& key, const URL& defaultValue) { return urlForKey(key).value_or(defaultValue); }

// --- Experiments -------------------------------------------------------------------------------

void OVAnalytics::runTest(const std::string& name, const TestBlock& original, const TestVariants& experiments,
                          const std::optional<std::string>& appGroup) {
    shared()->state_->experimentsManager->runTestName(name, original, experiments, appGroup);
}

std::vector<Dictionary> OVAnalytics::updateForceChangedExperimentsIfNeeded() {
    return shared()->state_->experimentsManager->updateForceChangedExperimentsIfNeeded();
}

std::optional<std::string> OVAnalytics::experimentVariantFor(const std::string& name) {
    return shared()->state_->experimentsManager->experimentVariantFor(name);
}

// Picks between two sources. While the changed-variant flag is set, the experiments manager
// supplies the list; otherwise the stored list is read and passed through
// trackableExperimentsFrom.
std::optional<std::vector<Dictionary>> OVAnalytics::currentExperimentsList() {
    const UserDefaultsRef& library = state_->analyticsDefaults;
    if (library->boolForKey(kChangedExperimentVariantKey)) return state_->experimentsManager->updateForceChangedExperimentsIfNeeded();
    return OVExperimentsManager::trackableExperimentsFrom(
        SettingValueConversion::dictionaryList(library->objectForKey(kVQAnalyticsExperimentsKey)));
}

std::optional<std::vector<Dictionary>> OVAnalytics::currentExperiments() { return shared()->currentExperimentsList(); }

// Returns the stored list as converted, without the trackable filter and without consulting the
// changed-variant flag, so it can differ from currentExperiments().
std::optional<std::vector<Dictionary>> OVAnalytics::internalExperiments() {
    return SettingValueConversion::dictionaryList(shared()->state_->analyticsDefaults->objectForKey(kVQAnalyticsExperimentsKey));
}

std::optional<std::vector<std::string>> OVAnalytics::internalSegments() {
    return facade::stringList(shared()->state_->analyticsDefaults->objectForKey(kVQAnalyticsSegmentsKey));
}

// --- Settings callbacks ------------------------------------------------------------------------

void OVAnalytics::setSettingsCallback(std::function<void()> callback) {
    // The local copy keeps the handler alive during the call. Without a handler the callback is
    // dropped, not kept for later.
    if (auto handler = shared()->state_->settingsHandler) handler->appendSettingsCallback(std::move(callback));
}

void OVAnalytics::stopListeningToSettingsChanges() {
    auto handler = shared()->state_->settingsHandler;
    // Only a handler that refuses is logged; having no handler at all is silently accepted.
    if (handler && !handler->stopListening()) {
        logRefusedCall("OVAnalytics.stopListeningToSettingsChanges", "it was already called; the callbacks ran then");
    }
}

// Nullopt covers both a missing handler and a handler with no cache yet.
std::optional<Dictionary> OVAnalytics::settings() {
    auto handler = shared()->state_->settingsHandler;
    return handler ? handler->settingsCache() : std::nullopt;
}

OVAnalyticsSettingsType OVAnalytics::settingsType() {
    auto handler = shared()->state_->settingsHandler;
    return handler ? handler->settingsType() : OVAnalyticsSettingsType::none;
}

// --- Derived values ----------------------------------------------------------------------------

std::string OVAnalytics::currentLanguageCode() {
    // Read through field() so that the lock is held only while the reference is taken, not during
    // the suite lookups. The app-group code comes first, then the library suite's, then the
    // environment's.
    UserDefaultsRef group = field(&State::sharedUserDefaults);
    if (group) {
        if (auto code = group->stringForKey(kLanguageCodeKey)) return *code;
    }
    if (auto code = state_->analyticsDefaults->stringForKey(kLanguageCodeKey)) return *code;
    return state_->environmentVariables->languageCode();
}

std::string OVAnalytics::installDateString() {
    // Seconds become whole milliseconds, and the cast cuts off the rest: 1.2345 s gives 1234.
    const auto milliseconds =
        static_cast<std::int64_t>(state_->environmentVariables->appInstallDate().timeIntervalSince1970 * 1000);
    std::string text = std::to_string(milliseconds);
    UserDefaultsRef group = field(&State::sharedUserDefaults);
    // Asking for the date also publishes it: each call writes the same text, as a string, to the
    // app-group suite when one is open.
    if (group) group->setObject(Value(text), "kAnalyticsInstallDate");
    return text;
}

std::string OVAnalytics::storedCountryCode() {
    // A stored code wins over the device's region, and the result is an empty string when neither
    // exists.
    if (auto stored = state_->comboDefaults->stringForKey(kAnalyticsCountryCodeKey)) return *stored;
    return platform::foundation::Locale::current().regionCode().value_or("");
}

std::string OVAnalytics::languageCode() { return shared()->currentLanguageCode(); }
std::string OVAnalytics::appInstalledDate() { return shared()->installDateString(); }
std::string OVAnalytics::countryCode() { return shared()->storedCountryCode(); }

// --- Settings measurements ---------------------------------------------------------------------

std::shared_ptr<SettingsMonitoringCollector> OVAnalytics::settingsMonitor() {
    // Held across the check and the creation, so that two first callers cannot each make a
    // collector.
    std::lock_guard lock(state_->mutex);
    if (!state_->settingsMonitor) {
        // The instance's state owns the collector, so a strong reference in its callback would
        // form a cycle and neither would be freed. If the instance is gone when a measurement
        // ends, the result is discarded.
        std::weak_ptr<OVAnalytics> weak = weak_from_this();
        state_->settingsMonitor =
            std::make_shared<SettingsMonitoringCollector>([weak](std::shared_ptr<SettingsMonitoringMetrics> metrics) {
                if (auto self = weak.lock()) self->finishedMeasurement(metrics);
            });
    }
    return state_->settingsMonitor;
}

void OVAnalytics::startNewMeasurement() {
    {
        // The inner scope releases the lock before settingsMonitor() takes the same mutex; holding
        // a non-recursive mutex here would make the thread block on itself.
        std::lock_guard lock(state_->mutex);
        if (!state_->isSettingsMetricsEnabled) return;
    }
    auto monitor = settingsMonitor();
    monitor->start();
    // Fetched after start(), so that the start time and the details from collectMetrics() go to
    // the run just begun. The settings handler then receives the same shared object, or null if
    // there is none.
    auto metrics = monitor->metrics();
    if (metrics) metrics->setStartTime(platform::foundation::Date::now());
    collectMetrics();
    if (state_->settingsHandler) state_->settingsHandler->setSettingsMetrics(metrics);
}

void OVAnalytics::startInitMeasurement() {
    startNewMeasurement();
    // The null check also covers disabled metrics, where startNewMeasurement() returns before
    // starting a run.
    if (auto metrics = settingsMonitor()->metrics()) metrics->setSdkInitStart(platform::foundation::Date::now());
}

void OVAnalytics::finishInitMeasurement() {
    auto monitor = settingsMonitor();
    // Stamped before finish(), because the collector's callback encodes the metrics and a later
    // stamp could miss the event.
    if (auto metrics = monitor->metrics()) metrics->setSdkInitEnd(platform::foundation::Date::now());
    monitor->finish();
}

void OVAnalytics::collectMetrics() {
    auto metrics = settingsMonitor()->metrics();
    if (!metrics) return;
    bool inBackground = false;
    std::shared_ptr<OVNetworkTypeResolving> resolver;
    {
        // Only copies are made under the lock; the resolver and device queries below run after its
        // release, so they cannot hold up other users of the state.
        std::lock_guard lock(state_->mutex);
        inBackground = state_->isInBackground;
        resolver = state_->networkTypeResolver;
    }
    metrics->setAppVisibility(inBackground ? SettingsMonitoringAppVisibility::hidden : SettingsMonitoringAppVisibility::visible);
    metrics->setDeviceModel(DeviceInfo::shared()->platformString());
    // Without a resolver the connection type and operator are set to nullopt.
    metrics->setConnectionType(resolver ? resolver->networkType() : std::nullopt);
    metrics->setCellOperator(resolver ? resolver->networkProvider() : std::nullopt);
}

void OVAnalytics::finishSettingsMeasurement() {
    auto monitor = settingsMonitor();
    if (auto metrics = monitor->metrics()) metrics->setEnd(platform::foundation::Date::now());
    monitor->finish();
}

void OVAnalytics::finishedMeasurement(const std::shared_ptr<SettingsMonitoringMetrics>& metrics) {
    {
        std::lock_guard lock(state_->mutex);
        // Checked again at the end, so a measurement that was running when metrics were switched
        // off is not logged.
        if (!state_->isSettingsMetricsEnabled) return;
    }
    if (!metrics) return;
    auto encoded = metrics->encode();
    // The event needs a dictionary, so a failed encoding or any other kind of value stops here,
    // before the pointer below is dereferenced.
    if (!encoded || !encoded.value().asDictionary()) {
        platform::foundation::printLine("OVAnalytics: the settings measurement is not valid and is not recorded");
        return;
    }
    // The measurement travels as an ordinary event with a duration of 0.
    asyncLogEvent("ov_settings_monitoring", *encoded.value().asDictionary(), 0, EventOptions::none());
}

}  // namespace tresk
