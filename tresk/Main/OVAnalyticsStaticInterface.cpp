// The static entries that read the facade's state or forward to a collaborator; the
// configuration entries are with the configuration, the settings values with those.
#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/Logger/RefusedCallLog.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolLoad.hpp"
#include "tresk/Main/CustomHTTPProtocol/OrvantaAppProtocolURLMapper.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsState.hpp"
#include "tresk/Main/UI/View/OVAnalyticsViewController.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "tresk/Main/VersionMigrator.hpp"

namespace tresk {

using facade::instance;
using facade::State;

std::string OVAnalytics::LocationChangedNotification() { return kVQLocationChangedNotification; }
std::string OVAnalytics::CountryCodeChangedNotification() { return kVQCountryCodeChangedNotification; }

// --- Properties --------------------------------------------------------------------------------

std::string OVAnalytics::appName() { return instance()->field(&State::appName).value_or(""); }
// Stays optional, so a host can tell that no user ID was set; appName above folds a missing name
// into an empty text instead.
std::optional<std::string> OVAnalytics::userID() { return instance()->field(&State::userID); }
// Read without the lock, because this collaborator is put in place before the instance is shared
// and does not change later.
std::string OVAnalytics::deviceID() { return instance()->state_->environmentVariables->deviceId(); }
std::string OVAnalytics::sessionID() { return instance()->field(&State::sessionID); }

// No header exists until there is a sender. The two field() calls lock separately, so the session
// ID is the one current just after the sender was fetched. The sender is called with the lock
// released, and the local shared pointer keeps it alive meanwhile.
std::optional<Dictionary> OVAnalytics::sessionHeader() {
    auto self = instance();
    auto sender = self->field(&State::eventsSender);
    if (!sender) return std::nullopt;
    return sender->sessionHeaderWithSessionId(self->field(&State::sessionID));
}

bool OVAnalytics::isDebugModeEnabled() { return instance()->field(&State::isDebugModeEnabled); }
bool OVAnalytics::isAnalyticsEnabled() { return instance()->field(&State::isAnalyticsEnabled); }
bool OVAnalytics::isNetworkMonitoringEnabled() { return instance()->field(&State::isNetworkMonitoringEnabled); }
bool OVAnalytics::isDirectSendEnabled() { return instance()->field(&State::isDirectSendEnabled); }
bool OVAnalytics::isAttributeLoggingEnabled() { return instance()->field(&State::isAttributeLoggingEnabled); }
// There is no separate flag: having a builder is what counts as having a signature, and revenue
// tracking below is read from the store in the same way.
bool OVAnalytics::hasDigitalSignature() { return instance()->field(&State::digitalSignatureBuilder) != nullptr; }
bool OVAnalytics::isRevenueTrackingEnabled() { return instance()->field(&State::store) != nullptr; }
OVAnalyticsDebugConsoleLoggingType OVAnalytics::consoleLoggingType() {
    return instance()->field(&State::consoleLoggingType);
}
std::shared_ptr<OVSettingsLocationProviding> OVAnalytics::locationInfo() { return instance()->state_->locationResolver; }

std::uint64_t OVAnalyticsInstance::timeInterval() const { return field(&State::timeInterval); }
std::int64_t OVAnalyticsInstance::eventsBatchCount() const { return field(&State::eventsBatchCount); }
// This and experimentsManager() below read state_ directly because those pointers are constant
// after creation. The neighbours go through field(), since their values can change while other
// threads read them.
std::shared_ptr<OVSettingsHandler> OVAnalyticsInstance::settingsHandler() const { return state_->settingsHandler; }
std::shared_ptr<AppStoreManager> OVAnalyticsInstance::store() const { return field(&State::store); }
std::shared_ptr<OVExperimentsManager> OVAnalyticsInstance::experimentsManager() const { return state_->experimentsManager; }
UserDefaultsRef OVAnalyticsInstance::sharedUserDefaults() const { return field(&State::sharedUserDefaults); }

// --- Events ------------------------------------------------------------------------------------

void OVAnalytics::logEvent(const std::string& name) { logEvent(name, std::nullopt, 0); }
void OVAnalytics::logEvent(const std::string& name, const std::optional<Dictionary>& data) { logEvent(name, data, 0); }
// A present dictionary still belongs to the caller, so it goes to the copying entry. When it is
// absent, a fresh empty one is handed over as a temporary, and the event is logged with no data.
void OVAnalytics::logEvent(const std::string& name, const std::optional<Dictionary>& data, std::int64_t duration) {
    if (data) instance()->asyncLogEventCopying(name, *data, duration, EventOptions::none());
    else instance()->asyncLogEvent(name, Dictionary{}, duration, EventOptions::none());
}
void OVAnalytics::logEvent(const std::string& name, const Dictionary& data) { logEvent(name, data, 0); }
void OVAnalytics::logEvent(const std::string& name, const Dictionary& data, std::int64_t duration) {
    instance()->asyncLogEventCopying(name, data, duration, EventOptions::none());
}
// The std::move is needed because a named rvalue reference is itself an lvalue; without it the
// call would pick the const overload and end in the copying entry.
void OVAnalytics::logEvent(const std::string& name, Dictionary&& data) { logEvent(name, std::move(data), 0); }
void OVAnalytics::logEvent(const std::string& name, Dictionary&& data, std::int64_t duration) {
    instance()->asyncLogEvent(name, std::move(data), duration, EventOptions::none());
}

void OVAnalytics::logAttribute(const std::string& name, const Value& value) {
    logAttribute(name, value, OVAnalyticsAttributeType::overwrite);
}
void OVAnalytics::logAttribute(const std::string& name, const Value& value, OVAnalyticsAttributeType type) {
    instance()->logAttribute(name, value, std::optional(type));
}

void OVAnalytics::logAppAttributionWithDeeplinkURL(const URL& url) {
    // A snapshot of the handler. While there is none the link is dropped with a log entry and not
    // kept for later, so the host has to call again once the first session runs.
    auto handler = instance()->field(&State::defaultEventHandler);
    if (!handler) {
        logRefusedCall("OVAnalytics.logAppAttributionWithDeeplinkURL",
                       "the first session has not started yet; the link is not recorded");
        return;
    }
    handler->logAppAttribution(url);
}

namespace {

// {"additional_properties"?, "additional_ids"?, "element"}, as auto-tracking records them.
Dictionary elementEventData(const std::optional<Dictionary>& additionalProperties,
                            const std::optional<Dictionary>& additionalIDs, const Dictionary& elementData) {
    // The element is always written, while an absent optional leaves its key out altogether. A
    // present but empty dictionary still writes its key: empty properties and no IDs give
    // "element" and "additional_properties".
    Dictionary data{{"element", Value(elementData)}};
    if (additionalProperties) data["additional_properties"] = Value(*additionalProperties);
    if (additionalIDs) data["additional_ids"] = Value(*additionalIDs);
    return data;
}

}  // namespace

void OVAnalytics::logOpenElementData(const Dictionary& elementData) {
    logOpenAdditionalProperties(std::nullopt, std::nullopt, elementData);
}
void OVAnalytics::logOpenAdditionalProperties(const std::optional<Dictionary>& additionalProperties,
                                              const Dictionary& elementData) {
    logOpenAdditionalProperties(additionalProperties, std::nullopt, elementData);
}
// The shorter forms end here with std::nullopt for what they lack, so a change to how opens are
// recorded is made in one place. Clicks follow the same pattern.
void OVAnalytics::logOpenAdditionalProperties(const std::optional<Dictionary>& additionalProperties,
                                              const std::optional<Dictionary>& additionalIDs, const Dictionary& elementData) {
    instance()->asyncLogEvent("ov_open", elementEventData(additionalProperties, additionalIDs, elementData), 0,
                            EventOptions::navigationHistory());
}

void OVAnalytics::logClickElementData(const Dictionary& elementData) {
    logClickAdditionalProperties(std::nullopt, std::nullopt, elementData);
}
void OVAnalytics::logClickAdditionalProperties(const std::optional<Dictionary>& additionalProperties,
                                               const Dictionary& elementData) {
    logClickAdditionalProperties(additionalProperties, std::nullopt, elementData);
}
void OVAnalytics::logClickAdditionalProperties(const std::optional<Dictionary>& additionalProperties,
                                               const std::optional<Dictionary>& additionalIDs, const Dictionary& elementData) {
    instance()->asyncLogEvent("ov_click", elementEventData(additionalProperties, additionalIDs, elementData), 0,
                            EventOptions::navigationHistory());
}

void OVAnalytics::setEventCallback(EventCallback callback) {
    auto self = instance();
    std::lock_guard lock(self->state_->mutex);
    self->state_->eventCallback = std::move(callback);
    // Recomputed from both callbacks, so clearing one does not hide the other: with an event
    // callback set and the attribute callback emptied, the flag stays true. Callback and flag
    // change under one lock, so a reader that sees true and then locks finds the finished write.
    self->state_->hasEventCallbacks = self->state_->eventCallback || self->state_->attributeCallback;
}

void OVAnalytics::setAttributeCallback(AttributeCallback callback) {
    auto self = instance();
    std::lock_guard lock(self->state_->mutex);
    self->state_->attributeCallback = std::move(callback);
    self->state_->hasEventCallbacks = self->state_->eventCallback || self->state_->attributeCallback;
}

void OVAnalytics::setSessionIDCallback(SessionIDCallback callback) {
    auto self = instance();
    std::lock_guard lock(self->state_->mutex);
    // No flag to update here, as hasEventCallbacks covers only the event and attribute callbacks.
    self->state_->sessionIDCallback = std::move(callback);
}

// --- Road --------------------------------------------------------------------------------------

void OVAnalytics::start() { instance()->startPipeline(); }

void OVAnalytics::forceFlush() {
    auto self = instance();
    if (!self->field(&State::eventsSender)) {
        logRefusedCall("OVAnalytics.forceFlush", "start has not been called; there is nothing to send yet");
        return;
    }
    self->submitToSender([](EventsBatchSender& sender) { sender.sendImmediatelyNeedsLimitChecking(false); });
}

void OVAnalytics::flushNetworkMonitoring() {
    auto reporter = instance()->field(&State::httpReporter);
    // Both are checked, because a reporter can be there without a sender of its own.
    if (!reporter || !reporter->eventsSender()) {
        logRefusedCall("OVAnalytics.flushNetworkMonitoring", "start has not been called; there is nothing to send yet");
        return;
    }
    // The sender is captured by value, since the local reporter is gone by the time the queue runs
    // the closure.
    NamedQueues::analytics()->async([sender = reporter->eventsSender()] { sender->sendImmediatelyNeedsLimitChecking(false); });
}

// Installs the library's mapper for the maker's hosts unless the host set one of its own.
void OVAnalytics::applyDefaultHandlingForCustomHTTPProtocol() {
    instance();
    // Only a factory is handed over; the mapper is created when that lambda is called.
    CustomHTTPProtocolLoad::setRequestCustomMapperIfUnset([] { return std::make_shared<OrvantaAppProtocolURLMapper>(); });
}

void OVAnalytics::setRequestWithTask(const std::shared_ptr<platform::network::URLSessionTask>& task,
                                     const platform::network::URLSessionTaskMetrics& metrics,
                                     const std::optional<Dictionary>& additionalParams) {
    auto reporter = instance()->field(&State::httpReporter);
    if (!reporter) {
        logRefusedCall("OVAnalytics.setRequestWithTask", "start has not been called; the request is not reported");
        return;
    }
    // Called on the snapshot with the facade's lock already released.
    reporter->setRequestTask(task, metrics, additionalParams);
}

void OVAnalytics::migrateIfNeededFor(const std::string& appGroup) { VersionMigrator::migrateFor(appGroup); }

// --- Debug console -----------------------------------------------------------------------------

void OVAnalytics::pushAnalyticsDebugUIIn(const std::shared_ptr<platform::uikit::UINavigationController>& navigationController) {
    if (navigationController) navigationController->pushViewController(OVAnalyticsViewController::make(), true);
}

void OVAnalytics::showAnalyticsDebugUIIn(const std::shared_ptr<platform::uikit::UIViewController>& viewController) {
    if (!viewController) return;
    // Presented rather than shown: inside a navigation stack a show would push a navigation
    // controller, which the platform refuses.
    viewController->present(platform::uikit::UINavigationController::make(OVAnalyticsViewController::make()), true);
}

// --- Sampling ----------------------------------------------------------------------------------

std::int64_t OVAnalytics::sampleBucket(const std::string& deviceID) {
    std::string_view digits(deviceID);
    // Only the last four characters count, and a shorter ID is used whole. The view points into
    // deviceID, so no text is copied.
    if (digits.size() > 4) digits.remove_prefix(digits.size() - 4);
    // A sign is accepted; the absolute value counts.
    if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) digits.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    // The whole rest must parse as hexadecimal. For "12G4" from_chars reads 12 as 18 and stops at
    // G, so end falls short and the value becomes 0. Bucket 0 lies inside every sample size, as
    // the size is at least 1.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) value = 0;
    // Folds the value into ten thousand buckets: "1A2B" is 6699 and stays so, while "FFFF" is
    // 65535 and becomes 5535.
    return value % 10000;
}

void OVAnalytics::sampleWithSampleSize(std::int64_t sampleSize, const std::function<void()>& actions) {
    // The size counts buckets out of 10000, so 100 admits about one percent. Zero and negative
    // sizes become 1, and larger ones become 10000, which admits every bucket.
    const std::int64_t size = std::clamp<std::int64_t>(sampleSize, 1, 10000);
    // The comparison is strict: bucket 6699 is left out at size 6699 and runs at 6700. The bucket
    // depends on the ID alone, so a device admitted at one size is admitted at larger ones too.
    // The actions run on the calling thread before this returns, and an empty function is skipped.
    if (sampleBucket(instance()->samplingManager()->deviceID()) < size && actions) actions();
}

}  // namespace tresk
