/*
 * Builds the runtime class that lets callers reach the static facade by selector. The table made
 * by methods() pairs selector strings with small lambdas; method() attaches the signature to each
 * pair, runtimeClass() turns the table into a class on its first use, and receiver() creates the
 * one object that messages are sent to. A message therefore runs from the receiver through the
 * class's table into a lambda and on to a static entry of OVAnalytics. The layer keeps nothing but
 * the class and the object, and since receiver() asks for the class itself, callers may begin with
 * either function.
 */
#include "tresk/Main/OVAnalyticsSelectors.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/URLSessionTask.hpp"
#include "platform/network/URLSessionTaskMetrics.hpp"
#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProviding.hpp"

namespace tresk {

namespace {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::URL;
using platform::foundation::Value;
using platform::objc::id;
using platform::objc::MethodDescription;
using OptionalDictionary = std::optional<Dictionary>;
using Dictionaries = std::vector<Dictionary>;

// The signature is spelled out at the call and the callable is deduced: explicit template
// arguments fill R and then the whole pack A, which leaves F to come from the argument. For
// "logEvent:data:" the call gives void, std::string and OptionalDictionary, so R is void and A
// holds the other two. Nothing here derives R or A from the lambda, so the list in angle brackets
// and the lambda's own parameters have to be changed together. By the selector convention the
// number of types in A equals the number of colons, two in this example and none for "start".
template <class R, class... A, class F>
MethodDescription method(const char* selector, F f) {
    // R and A are passed on by hand, so the description is built from the signature written in the
    // table and not from the closure type. The callable was taken by value and belongs to this
    // call, which is why it can be moved onward; by itself this helper does not require it to be
    // copyable.
    return platform::objc::classMethod<R, A...>(selector, std::move(f));
}

// Builds the whole table afresh and returns it by value; in this code the single use is the
// initialiser in runtimeClass(). The lambdas capture nothing and call their static entry only when
// a message arrives, so building the table reads no facade state, and a getter reports the value
// at the time of the message. To add an entry, write the selector, the return type followed by the
// argument types, and a lambda that forwards in the same order. The selector is plain text, so a
// misspelt one still compiles and simply answers to a different name.
std::vector<MethodDescription> methods() {
    using O = OVAnalytics;
    // The braces form an initializer list whose elements are copied into the vector, so
    // MethodDescription has to be copyable. Selectors and entries do not pair by spelling:
    // "logOpenWithElementData:" calls logOpenElementData, and "experimentVariantForName:" calls
    // experimentVariantFor. Case counts too, as in "urlForKey:" beside "URLForKey:defaultValue:".
    // Return types follow the default: text and URL lookups with a default return a plain value,
    // while the array and dictionary ones stay optional because their default may itself be
    // absent. Numbers and booleans are offered only with a default, so a missing key needs no
    // separate answer.
    return {
        // Properties.
        method<std::optional<std::vector<std::string>>>("internalSegments", [] { return O::internalSegments(); }),
        method<std::optional<Dictionaries>>("currentExperiments", [] { return O::currentExperiments(); }),
        method<std::string>("LocationChangedNotification", [] { return O::LocationChangedNotification(); }),
        method<std::string>("CountryCodeChangedNotification", [] { return O::CountryCodeChangedNotification(); }),
        method<bool>("isLazyInitializationAllowed", [] { return O::isLazyInitializationAllowed(); }),
        method<void, bool>("setIsLazyInitializationAllowed:", [](bool v) { O::setIsLazyInitializationAllowed(v); }),
        method<bool>("isRemoteNotificationTokenCollectingAllowed", [] { return O::isRemoteNotificationTokenCollectingAllowed(); }),
        method<void, bool>("setIsRemoteNotificationTokenCollectingAllowed:",
                           [](bool v) { O::setIsRemoteNotificationTokenCollectingAllowed(v); }),
        method<std::string>("appName", [] { return O::appName(); }),
        method<std::string>("deviceID", [] { return O::deviceID(); }),
        method<std::string>("sessionID", [] { return O::sessionID(); }),
        method<OptionalDictionary>("sessionHeader", [] { return O::sessionHeader(); }),
        method<std::string>("languageCode", [] { return O::languageCode(); }),
        method<std::string>("appInstalledDate", [] { return O::appInstalledDate(); }),
        method<std::optional<Dictionaries>>("internalExperiments", [] { return O::internalExperiments(); }),
        method<OptionalDictionary>("settings", [] { return O::settings(); }),
        method<OVAnalyticsSettingsType>("settingsType", [] { return O::settingsType(); }),
        method<bool>("isDebugModeEnabled", [] { return O::isDebugModeEnabled(); }),
        method<bool>("isAnalyticsEnabled", [] { return O::isAnalyticsEnabled(); }),
        method<bool>("isNetworkMonitoringEnabled", [] { return O::isNetworkMonitoringEnabled(); }),
        method<bool>("isDirectSendEnabled", [] { return O::isDirectSendEnabled(); }),
        method<bool>("isAttributeLoggingEnabled", [] { return O::isAttributeLoggingEnabled(); }),
        method<bool>("hasDigitalSignature", [] { return O::hasDigitalSignature(); }),
        method<bool>("isRevenueTrackingEnabled", [] { return O::isRevenueTrackingEnabled(); }),
        method<OVAnalyticsDebugConsoleLoggingType>("consoleLoggingType", [] { return O::consoleLoggingType(); }),
        method<std::string>("countryCode", [] { return O::countryCode(); }),
        method<std::shared_ptr<OVSettingsLocationProviding>>("locationInfo", [] { return O::locationInfo(); }),

        // Events.
        method<void, std::string>("logEvent:", [](std::string n) { O::logEvent(n); }),
        method<void, std::string, OptionalDictionary>("logEvent:data:", [](std::string n, OptionalDictionary d) { O::logEvent(n, d); }),
        method<void, std::string, OptionalDictionary, std::int64_t>(
            "logEvent:data:duration:", [](std::string n, OptionalDictionary d, std::int64_t t) { O::logEvent(n, d, t); }),
        method<void, std::string, Value>("logAttribute:value:", [](std::string n, Value v) { O::logAttribute(n, v); }),
        method<void, std::string, Value, OVAnalyticsAttributeType>(
            "logAttribute:value:type:", [](std::string n, Value v, OVAnalyticsAttributeType t) { O::logAttribute(n, v, t); }),
        method<void, URL>("logAppAttributionWithDeeplinkURL:", [](URL u) { O::logAppAttributionWithDeeplinkURL(u); }),
        method<void, Dictionary>("logOpenWithElementData:", [](Dictionary e) { O::logOpenElementData(e); }),
        method<void, OptionalDictionary, Dictionary>("logOpenWithAdditionalProperties:elementData:",
                                                     [](OptionalDictionary p, Dictionary e) { O::logOpenAdditionalProperties(p, e); }),
        method<void, OptionalDictionary, OptionalDictionary, Dictionary>(
            "logOpenWithAdditionalProperties:additionalIDs:elementData:",
            [](OptionalDictionary p, OptionalDictionary i, Dictionary e) { O::logOpenAdditionalProperties(p, i, e); }),
        method<void, Dictionary>("logClickWithElementData:", [](Dictionary e) { O::logClickElementData(e); }),
        method<void, OptionalDictionary, Dictionary>("logClickWithAdditionalProperties:elementData:",
                                                     [](OptionalDictionary p, Dictionary e) { O::logClickAdditionalProperties(p, e); }),
        method<void, OptionalDictionary, OptionalDictionary, Dictionary>(
            "logClickWithAdditionalProperties:additionalIDs:elementData:",
            [](OptionalDictionary p, OptionalDictionary i, Dictionary e) { O::logClickAdditionalProperties(p, i, e); }),

        // Experiments.
        method<void, std::string, O::TestBlock, O::TestVariants>(
            "runTest:withOriginal:experimentVariant:",
            [](std::string n, O::TestBlock original, O::TestVariants variants) { O::runTest(n, original, variants); }),
        method<Dictionaries>("updateForceChangedExperimentsIfNeeded", [] { return O::updateForceChangedExperimentsIfNeeded(); }),
        method<std::optional<std::string>, std::string>("experimentVariantForName:",
                                                        [](std::string n) { return O::experimentVariantFor(n); }),

        // Road and switches.
        method<void>("start", [] { O::start(); }),
        method<void>("forceFlush", [] { O::forceFlush(); }),
        method<void>("flushNetworkMonitoring", [] { O::flushNetworkMonitoring(); }),
        method<void>("applyDefaultHandlingForCustomHTTPProtocol", [] { O::applyDefaultHandlingForCustomHTTPProtocol(); }),
        method<void>("enableAnalytics", [] { O::enableAnalytics(); }),
        method<void>("disableAnalytics", [] { O::disableAnalytics(); }),
        method<void>("enableDebugMode", [] { O::enableDebugMode(); }),
        method<void>("disableDebugMode", [] { O::disableDebugMode(); }),
        method<void>("enableHTTPReport", [] { O::enableHTTPReport(); }),
        method<void>("disableHTTPReport", [] { O::disableHTTPReport(); }),
        method<void>("enableDirectSend", [] { O::enableDirectSend(); }),
        method<void>("disableDirectSend", [] { O::disableDirectSend(); }),
        method<void>("enableRevenueTracking", [] { O::enableRevenueTracking(); }),
        method<void>("disableRevenueTracking", [] { O::disableRevenueTracking(); }),
        method<void>("enableAttributeLogging", [] { O::enableAttributeLogging(); }),
        method<void>("disableAttributeLogging", [] { O::disableAttributeLogging(); }),

        // Configuration.
        method<void, std::string>("configSetAppName:", [](std::string n) { O::configSetAppName(n); }),
        method<void, std::string, std::optional<std::string>>(
            "configSetAppName:groupName:", [](std::string n, std::optional<std::string> g) { O::configSetAppName(n, g); }),
        method<void, std::optional<std::string>>("configSetUserID:", [](std::optional<std::string> u) { O::configSetUserID(u); }),
        method<void, std::string>("configSetApiKey:", [](std::string k) { O::configSetApiKey(k); }),
        method<void, std::optional<std::vector<std::string>>>(
            "configSetSegments:", [](std::optional<std::vector<std::string>> s) { O::configSetSegments(s); }),
        method<void, std::optional<Dictionaries>>("configSetExperiments:",
                                                  [](std::optional<Dictionaries> e) { O::configSetExperiments(e); }),
        method<void, std::string>("configSetLanguageCode:", [](std::string c) { O::configSetLanguageCode(c); }),
        method<void, bool>("configSetAllowIDFA:", [](bool v) { O::configSetAllowIDFA(v); }),
        method<void, std::uint64_t>("configSetTimeInterval:", [](std::uint64_t v) { O::configSetTimeInterval(v); }),
        method<void, std::uint64_t>("configSetSessionTimeout:", [](std::uint64_t v) { O::configSetSessionTimeout(v); }),
        method<void, URL>("configSetAnalyticsURL:", [](URL u) { O::configSetAnalyticsURL(u); }),
        method<void, URL>("configSetHTTPReporterURL:", [](URL u) { O::configSetHTTPReporterURL(u); }),
        method<void, URL>("configSetSettingsURL:", [](URL u) { O::configSetSettingsURL(u); }),
        method<void, OVAnalyticsSubscriptionStatus>("configSetSubscriptionStatus:",
                                                    [](OVAnalyticsSubscriptionStatus s) { O::configSetSubscriptionStatus(s); }),
        method<void, std::int64_t>("configSetEventsBatchCount:", [](std::int64_t v) { O::configSetEventsBatchCount(v); }),
        method<void, bool>("configSetDebugModeEnabled:", [](bool v) { O::configSetDebugModeEnabled(v); }),
        method<void, bool>("configSetRevenueDebugEnabled:", [](bool v) { O::configSetRevenueDebugEnabled(v); }),
        method<void, bool>("configSetDirectSendEnabled:", [](bool v) { O::configSetDirectSendEnabled(v); }),
        method<void, bool>("configSetHTTPReportEnabled:", [](bool v) { O::configSetHTTPReportEnabled(v); }),
        method<void, bool>("configSetAttributeLoggingEnabled:", [](bool v) { O::configSetAttributeLoggingEnabled(v); }),
        method<void, bool>("configSetAnalyticsEnabled:", [](bool v) { O::configSetAnalyticsEnabled(v); }),
        method<void, std::string>("configSetSigningKey:", [](std::string k) { O::configSetSigningKey(k); }),
        method<void, std::vector<std::string>>("configSetRevenueTracking:",
                                               [](std::vector<std::string> ids) { O::configSetRevenueTracking(ids); }),
        method<void, OVAnalyticsDebugConsoleLoggingType>(
            "configSetDebugConsoleLogging:", [](OVAnalyticsDebugConsoleLoggingType t) { O::configSetDebugConsoleLogging(t); }),

        // Callbacks and settings.
        method<void, std::function<void()>>("setSettingsCallback:", [](std::function<void()> c) { O::setSettingsCallback(c); }),
        method<void, O::EventCallback>("setEventCallback:", [](O::EventCallback c) { O::setEventCallback(c); }),
        method<void, O::AttributeCallback>("setAttributeCallback:", [](O::AttributeCallback c) { O::setAttributeCallback(c); }),
        method<void, O::SessionIDCallback>("setSessionIDCallback:", [](O::SessionIDCallback c) { O::setSessionIDCallback(c); }),
        method<void, std::shared_ptr<platform::network::URLSessionTask>, platform::network::URLSessionTaskMetrics,
               OptionalDictionary>("setRequestWithTask:metrics:additionalParams:",
                                   [](std::shared_ptr<platform::network::URLSessionTask> t,
                                      platform::network::URLSessionTaskMetrics m,
                                      OptionalDictionary p) { O::setRequestWithTask(t, m, p); }),
        method<void>("refreshSettings", [] { O::refreshSettings(); }),
        method<void>("stopListeningToSettingsChanges", [] { O::stopListeningToSettingsChanges(); }),

        // Settings values.
        method<std::optional<Value>, std::string>("objectForKey:", [](std::string k) { return O::objectForKey(k); }),
        method<std::optional<std::string>, std::string>("stringForKey:", [](std::string k) { return O::stringForKey(k); }),
        method<std::string, std::string, std::string>("stringForKey:defaultValue:",
                                                      [](std::string k, std::string d) { return O::stringForKey(k, d); }),
        method<std::optional<Array>, std::string>("arrayForKey:", [](std::string k) { return O::arrayForKey(k); }),
        method<std::optional<Array>, std::string, std::optional<Array>>(
            "arrayForKey:defaultValue:", [](std::string k, std::optional<Array> d) { return O::arrayForKey(k, d); }),
        method<OptionalDictionary, std::string>("dictionaryForKey:", [](std::string k) { return O::dictionaryForKey(k); }),
        method<OptionalDictionary, std::string, OptionalDictionary>(
            "dictionaryForKey:defaultValue:", [](std::string k, OptionalDictionary d) { return O::dictionaryForKey(k, d); }),
        method<std::int64_t, std::string, std::int64_t>("integerForKey:defaultValue:",
                                                        [](std::string k, std::int64_t d) { return O::integerForKey(k, d); }),
        method<float, std::string, float>("floatForKey:defaultValue:", [](std::string k, float d) { return O::floatForKey(k, d); }),
        method<double, std::string, double>("doubleForKey:defaultValue:",
                                            [](std::string k, double d) { return O::doubleForKey(k, d); }),
        method<bool, std::string, bool>("boolForKey:defaultValue:", [](std::string k, bool d) { return O::boolForKey(k, d); }),
        method<std::optional<URL>, std::string>("urlForKey:", [](std::string k) { return O::urlForKey(k); }),
        method<URL, std::string, URL>("URLForKey:defaultValue:", [](std::string k, URL d) { return O::URLForKey(k, d); }),

        // Sampling and migration.
        method<void, std::int64_t, std::function<void()>>(
            "sampleWithSampleSize:actions:", [](std::int64_t s, std::function<void()> a) { O::sampleWithSampleSize(s, a); }),
        method<void, std::string>("migrateIfNeededFor:", [](std::string g) { O::migrateIfNeededFor(g); }),
        method<void, std::shared_ptr<platform::uikit::UINavigationController>>(
            "pushAnalyticsDebugUIIn:", [](std::shared_ptr<platform::uikit::UINavigationController> n) { O::pushAnalyticsDebugUIIn(n); }),
        method<void, std::shared_ptr<platform::uikit::UIViewController>>(
            "showAnalyticsDebugUIIn:", [](std::shared_ptr<platform::uikit::UIViewController> c) { O::showAnalyticsDebugUIIn(c); }),
    };
}

}  // namespace

// Defines the class lazily: nothing is registered until the first call, which also builds the
// method table. Later calls skip both steps and return the stored pointer, so the set of selectors
// is fixed from that point on. A change to methods() has to be in place before this function first
// runs, and the table itself is a temporary that is gone once the class has been defined.
platform::objc::Class* OVAnalyticsSelectors::runtimeClass() {
    // A static local is initialised once even when several threads arrive together; the others
    // wait until the first has finished. The name "OVAnalytics" is thus defined a single time,
    // where an ordinary local would define it again on each call. Should the initialiser throw,
    // the static counts as not initialised and the next call tries again. NSObject's class object
    // is passed along as the superclass.
    static platform::objc::Class* cls =
        platform::objc::Runtime::defineClass("OVAnalytics", platform::objc::NSObject::classObject(), methods());
    // The pointer is the same for the life of the process, so callers may keep it or compare
    // against it, but they do not own it and must not delete it.
    return cls;
}

// Calling runtimeClass() inside the initialiser fixes the order: the class exists before its
// object is built, even if no one asked for the class first. The object is allocated once and
// never deleted, so no destructor runs for it at process exit, where a static held by value would
// be torn down. The lambdas in the table take no receiver, so the object serves as an address for
// messages and carries no facade state of its own.
platform::objc::id OVAnalyticsSelectors::receiver() {
    // Class objects live for the process; so does the one object messages to the class go to.
    static platform::objc::NSObject* object = new platform::objc::NSObject(runtimeClass());
    // Callers share this one object. Since it holds no per-caller data, two users sending
    // selectors to it reach the same facade and see each other's settings.
    return object;
}

}  // namespace tresk
