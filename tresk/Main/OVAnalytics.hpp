#pragma once
// The analytics library's one entry: the host configures it, starts it once, and logs events
// and attributes through it. It owns every collaborator and wires the storage and upload road
// together at `start()`. Until then event calls are kept and replayed after the first session
// starts, and lifecycle notifications are held back.
//
// Threads: any member may be called from any thread. Events are stored on the analytics queue;
// lifecycle handling runs on the main thread. The facade's fields sit behind one lock that is
// never held while the host or a collaborator is called.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/Main/EventOptions.hpp"
#include "tresk/Main/OVAnalyticsAttributeType.hpp"

namespace platform::foundation {
struct Notification;
}

namespace tresk {

class AnalyticsHistoryManager;
class DataRepository;
class EventsBatchSender;
class HTTPRequestReporter;
class SamplingManager;

class OVAnalytics final : public std::enable_shared_from_this<OVAnalytics> {
public:
    using EventCallback =
        std::function<void(const std::string& name, const platform::foundation::Dictionary& data, std::int64_t duration)>;
    using AttributeCallback = std::function<void(const std::string& name, const platform::foundation::Value& value,
                                                 OVAnalyticsAttributeType type)>;
    using SessionIDCallback = std::function<void(const std::string& sessionID)>;

    /// Event calls kept before `start()` beyond this many drop the oldest, with a warning.
    static constexpr std::size_t kMaxPostponedLogEventCalls = 10000;

    /// The one instance, created (with its whole set-up) by the first caller.
    static std::shared_ptr<OVAnalytics> shared();
    /// Moves the cached-settings load off the creating thread; read once, at creation.
    static bool isLazyInitializationAllowed();
    static void setIsLazyInitializationAllowed(bool allowed);

    // Configuration.
    void configSetAppName(const std::string& name, const std::optional<std::string>& groupName = std::nullopt);
    void configSetApiKey(const std::string& key);
    /// "KEY:PUBLIC_ID" signs every events upload; an empty key sends them unsigned.
    void configSetSigningKey(const std::string& key);
    /// Ignored without a host.
    void configSetAnalyticsURL(const platform::foundation::URL& url);
    void configSetHttpReporterURL(const platform::foundation::URL& url);
    void configSetAnalyticsEnabled(bool enabled);
    /// Request reporting: starts or resumes the reporter (while analytics is on), or pauses it.
    void configSetHttpReportEnabled(bool enabled);
    /// The "debug" mark of uploads.
    void configSetDebugModeEnabled(bool enabled);
    void configSetAttributeLoggingEnabled(bool enabled);
    void configSetDirectSendEnabled(bool enabled);
    /// Milliseconds, truncated to whole seconds.
    void configSetSessionTimeout(std::uint64_t milliseconds);
    void configSetUserID(const std::optional<std::string>& userID);
    void setEventCallback(EventCallback callback);
    void setAttributeCallback(AttributeCallback callback);
    void setSessionIDCallback(SessionIDCallback callback);

    /// Builds the storage and upload road and starts the first session. Needs the app name; a
    /// second call is ignored.
    void start();

    // Events and attributes.
    void logEvent(const std::string& name, const platform::foundation::Dictionary& data = {}, std::int64_t duration = 0);
    /// The one road of every event: returns at once, stores later on the analytics queue.
    void asyncLogEvent(const std::string& name, const platform::foundation::Dictionary& data, std::int64_t duration,
                       EventOptions options);
    /// No type means overwrite.
    void logAttribute(const std::string& name, const platform::foundation::Value& value,
                      std::optional<OVAnalyticsAttributeType> type);
    /// Entries of `data` join {"name": name}, replacing it when they hold their own "name".
    void logAttribute(const std::string& name, const std::optional<platform::foundation::Dictionary>& data);

    // State.
    std::string sessionID() const;
    bool isInBackground() const;
    bool isAnalyticsEnabled() const;
    std::uint64_t sessionTimeout() const;
    /// Seconds of foreground time in the current session.
    double sessionDuration() const;
    std::shared_ptr<AnalyticsHistoryManager> analyticsHistoryManager();
    std::shared_ptr<SamplingManager> samplingManager();
    /// The road built by `start()`; nullptr before.
    std::shared_ptr<DataRepository> dataRepository() const;
    std::shared_ptr<EventsBatchSender> eventsSender() const;
    std::shared_ptr<HTTPRequestReporter> httpReporter() const;
    /// The last type the network-type resolver reported.
    std::optional<std::string> currentNetworkType() const;

    // Lifecycle handlers (the registered notifications run these).
    void foregroundHandler();
    void backgroundHandler();
    void becomeActiveHandler();
    void resignActiveHandler();
    void willTerminateHandler();
    void changedExperimentVariantHandler();
    void experimentParticipateHandler(const platform::foundation::Notification& notification);

    ~OVAnalytics();
    OVAnalytics(const OVAnalytics&) = delete;
    OVAnalytics& operator=(const OVAnalytics&) = delete;

private:
    struct State;
    struct PostponedCall;
    OVAnalytics();

    void setup();
    void checkVersion();
    void setupFeaturesAllowance();
    void clearPIISettings();
    void setupObservers();
    void setupRemoteSettings();
    void setupAnalytics();
    void startSession();
    std::string generateSessionID();
    void setSessionID(const std::string& sessionID);
    void setIsInBackground(bool inBackground);
    void storeEvent(const std::string& name, const platform::foundation::Dictionary& data, std::int64_t duration,
                    EventOptions options);
    void submitToSender(std::function<void(EventsBatchSender&)> action);

    std::unique_ptr<State> state_;
};

}  // namespace tresk
