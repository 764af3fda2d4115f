#pragma once
// The analytics library's one entry: the host configures it, starts it once, and logs events
// and attributes through it. It owns every collaborator and wires the storage and upload road
// together at `start()`. Until then event calls are kept and replayed after the first session
// starts, and lifecycle notifications are held back.
//
// Threads: any member may be called from any thread. Events are stored on the analytics queue;
// lifecycle handling and the debug console run on the main thread, and some calls wait for it
// (the first `configSetAppName` asks the device). The main thread is the process's first
// thread: call the facade from `main()` as you like, then serve the main queue there with
// `platform::dispatch::MainLoop::run()` (platform/dispatch/DispatchQueue.hpp) for as long as
// the app runs; a call from another thread waits until the main queue is served. The facade's
// fields sit behind one lock that is never held while the host or a collaborator is called.
//
// Console output: creating the instance (the first call of nearly any member) selects the
// library's console sink from the choice the debug console stored (none by default), replacing
// a sink set on `DebugMessageLogger::shared()` before; change it afterwards, or through
// `configSetDebugConsoleLogging`.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/Main/EventOptions.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Main/HelperClasses/SubscriptionStatusChecking.hpp"
#include "tresk/Main/OVAnalyticsAttributeType.hpp"
#include "tresk/Main/Settings/OVAnalyticsSettingsType.hpp"
#include "tresk/OVTreskExport.hpp"

namespace platform::network {
class URLSessionTask;
struct URLSessionTaskMetrics;
}  // namespace platform::network
namespace platform::uikit {
class UINavigationController;
class UIViewController;
}  // namespace platform::uikit

namespace tresk {

class OVSettingsLocationProviding;

class OVAnalytics {
public:
    using EventCallback =
        std::function<void(const std::string& name, const platform::foundation::Dictionary& data, std::int64_t duration)>;
    using AttributeCallback = std::function<void(const std::string& name, const platform::foundation::Value& value,
                                                 OVAnalyticsAttributeType type)>;
    using SessionIDCallback = std::function<void(const std::string& sessionID)>;

    /// Event calls kept before `start()` beyond this many drop the oldest, with a warning.
    static constexpr std::size_t kMaxPostponedLogEventCalls = 10000;

    /// The one instance, created (with its whole set-up) by the first caller. Every member is
    /// static, so a host never needs it.
    OV_TRESK_API static std::shared_ptr<OVAnalytics> shared();

    // --- Static interface ------------------------------------------------------------------
    // What a host app calls. Every member creates the shared instance first, except the two
    // notification names, `isLazyInitializationAllowed`, `migrateIfNeededFor` and the two
    // debug-console entries. Nothing
    // throws; collaborators that do not exist yet give defaults or make the call do nothing.

    /// Moves the cached-settings load off the creating thread; read once, at creation.
    OV_TRESK_API static bool isLazyInitializationAllowed();
    OV_TRESK_API static void setIsLazyInitializationAllowed(bool allowed);
    /// Push-token capture at creation; setting it also applies it at once.
    OV_TRESK_API static bool isRemoteNotificationTokenCollectingAllowed();
    OV_TRESK_API static void setIsRemoteNotificationTokenCollectingAllowed(bool allowed);
    OV_TRESK_API static std::string LocationChangedNotification();
    OV_TRESK_API static std::string CountryCodeChangedNotification();

    OV_TRESK_API static std::optional<std::vector<std::string>> internalSegments();
    OV_TRESK_API static std::optional<std::vector<platform::foundation::Dictionary>> currentExperiments();
    OV_TRESK_API static std::optional<std::vector<platform::foundation::Dictionary>> internalExperiments();
    /// Empty while none is configured.
    OV_TRESK_API static std::string appName();
    /// None while the host has set none.
    OV_TRESK_API static std::optional<std::string> userID();
    OV_TRESK_API static std::string deviceID();
    /// Empty before the first session.
    OV_TRESK_API static std::string sessionID();
    /// The upload header of the current session; none before `start()`.
    OV_TRESK_API static std::optional<platform::foundation::Dictionary> sessionHeader();
    OV_TRESK_API static std::string languageCode();
    /// The install date as decimal milliseconds since 1970.
    OV_TRESK_API static std::string appInstalledDate();
    OV_TRESK_API static std::optional<platform::foundation::Dictionary> settings();
    OV_TRESK_API static OVAnalyticsSettingsType settingsType();
    OV_TRESK_API static bool isDebugModeEnabled();
    OV_TRESK_API static bool isAnalyticsEnabled();
    OV_TRESK_API static bool isNetworkMonitoringEnabled();
    OV_TRESK_API static bool isDirectSendEnabled();
    OV_TRESK_API static bool isAttributeLoggingEnabled();
    OV_TRESK_API static bool hasDigitalSignature();
    OV_TRESK_API static bool isRevenueTrackingEnabled();
    OV_TRESK_API static OVAnalyticsDebugConsoleLoggingType consoleLoggingType();
    /// The stored country code, else the locale's region, else empty.
    OV_TRESK_API static std::string countryCode();
    OV_TRESK_API static std::shared_ptr<OVSettingsLocationProviding> locationInfo();

    OV_TRESK_API static void logEvent(const std::string& name);
    /// No data is sent as an empty dictionary.
    OV_TRESK_API static void logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data);
    OV_TRESK_API static void logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data,
                         std::int64_t duration);
    /// The data is read, not kept: the call is as cheap as with a dictionary moved in.
    OV_TRESK_API static void logEvent(const std::string& name, const platform::foundation::Dictionary& data);
    OV_TRESK_API static void logEvent(const std::string& name, const platform::foundation::Dictionary& data,
                         std::int64_t duration);
    /// The dictionary is taken over: nothing of it is copied.
    OV_TRESK_API static void logEvent(const std::string& name, platform::foundation::Dictionary&& data);
    OV_TRESK_API static void logEvent(const std::string& name, platform::foundation::Dictionary&& data, std::int64_t duration);
    OV_TRESK_API static void logAttribute(const std::string& name, const platform::foundation::Value& value);
    OV_TRESK_API static void logAttribute(const std::string& name, const platform::foundation::Value& value, OVAnalyticsAttributeType type);
    /// Dropped until the first session has started.
    OV_TRESK_API static void logAppAttributionWithDeeplinkURL(const platform::foundation::URL& url);
    /// Manual screen openings and taps, in the element-data format of auto-tracking.
    OV_TRESK_API static void logOpenElementData(const platform::foundation::Dictionary& elementData);
    OV_TRESK_API static void logOpenAdditionalProperties(const std::optional<platform::foundation::Dictionary>& additionalProperties,
                                            const platform::foundation::Dictionary& elementData);
    OV_TRESK_API static void logOpenAdditionalProperties(const std::optional<platform::foundation::Dictionary>& additionalProperties,
                                            const std::optional<platform::foundation::Dictionary>& additionalIDs,
                                            const platform::foundation::Dictionary& elementData);
    OV_TRESK_API static void logClickElementData(const platform::foundation::Dictionary& elementData);
    OV_TRESK_API static void logClickAdditionalProperties(const std::optional<platform::foundation::Dictionary>& additionalProperties,
                                             const platform::foundation::Dictionary& elementData);
    OV_TRESK_API static void logClickAdditionalProperties(const std::optional<platform::foundation::Dictionary>& additionalProperties,
                                             const std::optional<platform::foundation::Dictionary>& additionalIDs,
                                             const platform::foundation::Dictionary& elementData);

    using TestBlock = std::function<void()>;
    using TestVariants = std::map<std::string, TestBlock, std::less<>>;
    OV_TRESK_API static void runTest(const std::string& name, const TestBlock& original, const TestVariants& experiments,
                        const std::optional<std::string>& appGroup = std::nullopt);
    OV_TRESK_API static std::vector<platform::foundation::Dictionary> updateForceChangedExperimentsIfNeeded();
    OV_TRESK_API static std::optional<std::string> experimentVariantFor(const std::string& name);

    /// Builds the storage and upload road and starts the first session. Needs the app name; a
    /// second call is ignored.
    OV_TRESK_API static void start();
    /// Sends the stored events now, without waiting for the send tick and even when fewer than a
    /// full batch are stored; returns at once (the upload runs on the sender's queue). Before
    /// `start()` it does nothing but log the refusal. Termination needs no flush: what is logged
    /// before it stays stored and is sent in a later launch.
    OV_TRESK_API static void forceFlush();
    OV_TRESK_API static void flushNetworkMonitoring();
    /// Installs the default URL mapper of request interception (once that is built).
    OV_TRESK_API static void applyDefaultHandlingForCustomHTTPProtocol();

    OV_TRESK_API static void enableAnalytics();
    OV_TRESK_API static void disableAnalytics();
    OV_TRESK_API static void enableDebugMode();
    OV_TRESK_API static void disableDebugMode();
    OV_TRESK_API static void enableHTTPReport();
    OV_TRESK_API static void disableHTTPReport();
    OV_TRESK_API static void enableDirectSend();
    OV_TRESK_API static void disableDirectSend();
    OV_TRESK_API static void enableRevenueTracking();
    OV_TRESK_API static void disableRevenueTracking();
    OV_TRESK_API static void enableAttributeLogging();
    OV_TRESK_API static void disableAttributeLogging();

    OV_TRESK_API static void configSetAppName(const std::string& name, const std::optional<std::string>& groupName = std::nullopt);
    OV_TRESK_API static void configSetUserID(const std::optional<std::string>& userID);
    /// Reaches the settings request, also when set before the app name.
    OV_TRESK_API static void configSetApiKey(const std::string& key);
    /// None is ignored.
    OV_TRESK_API static void configSetSegments(const std::optional<std::vector<std::string>>& segments);
    OV_TRESK_API static void configSetExperiments(const std::optional<std::vector<platform::foundation::Dictionary>>& experiments);
    OV_TRESK_API static void configSetLanguageCode(const std::string& languageCode);
    OV_TRESK_API static void configSetAllowIDFA(bool allowed);
    /// Seconds between send ticks.
    OV_TRESK_API static void configSetTimeInterval(std::uint64_t seconds);
    /// Milliseconds, truncated to whole seconds.
    OV_TRESK_API static void configSetSessionTimeout(std::uint64_t milliseconds);
    /// URLs without a host are ignored; the host's events and reports URLs win over the settings'.
    OV_TRESK_API static void configSetAnalyticsURL(const platform::foundation::URL& url);
    OV_TRESK_API static void configSetHTTPReporterURL(const platform::foundation::URL& url);
    OV_TRESK_API static void configSetSettingsURL(const platform::foundation::URL& url);
    OV_TRESK_API static void configSetSubscriptionStatus(OVAnalyticsSubscriptionStatus status);
    /// Below 1 is ignored.
    OV_TRESK_API static void configSetEventsBatchCount(std::int64_t count);
    /// The "debug" mark of uploads and of the settings request.
    OV_TRESK_API static void configSetDebugModeEnabled(bool enabled);
    OV_TRESK_API static void configSetRevenueDebugEnabled(bool enabled);
    OV_TRESK_API static void configSetDirectSendEnabled(bool enabled);
    /// Request reporting: starts or resumes the reporter (while analytics is on), or pauses it.
    OV_TRESK_API static void configSetHTTPReportEnabled(bool enabled);
    OV_TRESK_API static void configSetAttributeLoggingEnabled(bool enabled);
    OV_TRESK_API static void configSetAnalyticsEnabled(bool enabled);
    /// "KEY:PUBLIC_ID" signs every events upload; an empty key sends them unsigned.
    OV_TRESK_API static void configSetSigningKey(const std::string& key);
    OV_TRESK_API static void configSetRevenueTracking(const std::vector<std::string>& productIds);
    /// `none` (0) no output; `system` (1) lines printed to standard output; `app` (2) the
    /// system log (subsystem "TreskSDK"); any other value none.
    OV_TRESK_API static void configSetDebugConsoleLogging(OVAnalyticsDebugConsoleLoggingType type);

    /// Runs once, after the next settings update; dropped without a settings handler.
    OV_TRESK_API static void setSettingsCallback(std::function<void()> callback);
    OV_TRESK_API static void setEventCallback(EventCallback callback);
    OV_TRESK_API static void setAttributeCallback(AttributeCallback callback);
    OV_TRESK_API static void setSessionIDCallback(SessionIDCallback callback);
    OV_TRESK_API static void setRequestWithTask(const std::shared_ptr<platform::network::URLSessionTask>& task,
                                   const platform::network::URLSessionTaskMetrics& metrics,
                                   const std::optional<platform::foundation::Dictionary>& additionalParams);
    /// A new settings request, unless one is in flight.
    OV_TRESK_API static void refreshSettings();
    /// Runs the registered settings callbacks once more and forgets them; final.
    OV_TRESK_API static void stopListeningToSettingsChanges();

    // Remote-settings values: a variant forced from the debug console wins over the settings.
    OV_TRESK_API static std::optional<platform::foundation::Value> objectForKey(const std::string& key);
    OV_TRESK_API static std::optional<std::string> stringForKey(const std::string& key);
    OV_TRESK_API static std::string stringForKey(const std::string& key, const std::string& defaultValue);
    OV_TRESK_API static std::optional<platform::foundation::Array> arrayForKey(const std::string& key);
    OV_TRESK_API static std::optional<platform::foundation::Array> arrayForKey(const std::string& key,
                                                                  const std::optional<platform::foundation::Array>& defaultValue);
    OV_TRESK_API static platform::foundation::Array arrayForKey(const std::string& key, const platform::foundation::Array& defaultValue);
    OV_TRESK_API static std::optional<platform::foundation::Dictionary> dictionaryForKey(const std::string& key);
    OV_TRESK_API static std::optional<platform::foundation::Dictionary> dictionaryForKey(
        const std::string& key, const std::optional<platform::foundation::Dictionary>& defaultValue);
    OV_TRESK_API static platform::foundation::Dictionary dictionaryForKey(const std::string& key,
                                                             const platform::foundation::Dictionary& defaultValue);
    OV_TRESK_API static std::optional<std::int64_t> integerForKey(const std::string& key);
    OV_TRESK_API static std::int64_t integerForKey(const std::string& key, std::int64_t defaultValue);
    OV_TRESK_API static std::optional<float> floatForKey(const std::string& key);
    OV_TRESK_API static float floatForKey(const std::string& key, float defaultValue);
    OV_TRESK_API static std::optional<double> doubleForKey(const std::string& key);
    OV_TRESK_API static double doubleForKey(const std::string& key, double defaultValue);
    /// Numbers: non-zero; text: the platform's reading (Y, y, T, t or 1-9 after blanks, sign, zeros).
    OV_TRESK_API static std::optional<bool> boolForKey(const std::string& key);
    OV_TRESK_API static bool boolForKey(const std::string& key, bool defaultValue);
    /// Only a value that already is a URL; text is not converted.
    OV_TRESK_API static std::optional<platform::foundation::URL> urlForKey(const std::string& key);
    OV_TRESK_API static platform::foundation::URL URLForKey(const std::string& key, const platform::foundation::URL& defaultValue);

    /// Runs `actions` on this thread when the device falls into a sample of `sampleSize` in 10000.
    OV_TRESK_API static void sampleWithSampleSize(std::int64_t sampleSize, const std::function<void()>& actions);
    /// The bucket (0 ... 9999) of a device id: its last four characters read as hexadecimal.
    OV_TRESK_API static std::int64_t sampleBucket(const std::string& deviceID);
    OV_TRESK_API static void migrateIfNeededFor(const std::string& appGroup);

    // Debug console; on the main thread. Neither creates the shared instance first.
    /// Pushes the console's main screen (animated) onto the host's navigation controller.
    OV_TRESK_API static void pushAnalyticsDebugUIIn(const std::shared_ptr<platform::uikit::UINavigationController>& navigationController);
    /// Presents the console's main screen in a new navigation controller from the host's
    /// controller (also from one inside a navigation stack).
    OV_TRESK_API static void showAnalyticsDebugUIIn(const std::shared_ptr<platform::uikit::UIViewController>& viewController);

    OVAnalytics(const OVAnalytics&) = delete;
    OVAnalytics& operator=(const OVAnalytics&) = delete;

protected:
    // The library's instance derives from this class; its state stays inside the library.
    OVAnalytics() = default;
    ~OVAnalytics() = default;
};

}  // namespace tresk
