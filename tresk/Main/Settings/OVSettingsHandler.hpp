#pragma once
// Owns the library's remote settings: keeps the last dictionary in memory and under
// "kSettingsData", fetches fresh ones with the stored entity tag, hands the location headers to
// the location saver, retries while nothing at all is loaded, runs the registered callbacks
// after a successful fetch and stamps the fetch into the current settings measurement.
//
// `start()`, `requestSettings()` and `load()` run on the caller's thread; results, retries,
// callbacks and the URL session's delegate calls run on the handler's queue. Every field the
// facade and the handler share is guarded; at most one request is in flight; callbacks never
// run under a lock.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/foundation/NSLock.hpp"
#include "platform/foundation/Result.hpp"
#include "platform/network/URLSession.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/Main/AnalyticsSenders/RequestConditionalRepeater.hpp"
#include "tresk/Main/HelperClasses/SubscriptionStatusChecking.hpp"
#include "tresk/Main/Protocols/NetworkObserving.hpp"
#include "tresk/Main/Protocols/OVSettingsHandlerLocationSaving.hpp"
#include "tresk/Main/Settings/HTTPRequestReporting.hpp"
#include "tresk/Main/Settings/OVAnalyticsSettingsType.hpp"
#include "tresk/Main/Settings/OVSettingsRequest.hpp"
#include "tresk/Main/Settings/OVSettingsRequestEtagConfig.hpp"
#include "tresk/Main/Settings/SettingsMonitoring.hpp"
#include "tresk/Main/Settings/SettingsRequestConfig.hpp"
#include "tresk/Main/Settings/SettingsRequestCreator.hpp"

namespace tresk {

enum class OVSettingsHandlerError { invalidRequestConfig };

/// Something that holds settings.
/// Thread: any. Callback: none. Overlap: yes (locked).
class SettingsProvider {
public:
    virtual ~SettingsProvider() = default;
    virtual std::optional<platform::foundation::Dictionary> settingsCache() const = 0;
};

class OVSettingsHandler final : public SettingsProvider,
                                public platform::network::URLSessionDelegate,
                                public std::enable_shared_from_this<OVSettingsHandler> {
public:
    using Callback = std::function<void()>;
    using FetchError = std::variant<BaseResponseError, OVSettingsHandlerError>;
    using FetchResult = platform::foundation::Result<OVSettingsRequestSettingsData, FetchError>;
    using Completion = std::function<void(FetchResult)>;

    static constexpr const char* kSettingsData = "kSettingsData";
    static constexpr const char* kSettingsConfigOptions = "kSettingsConfigOptions";
    static constexpr double kDefaultRetryInterval = 0.5;
    static constexpr double kMaxRetryInterval = 10.0;

    static std::shared_ptr<OVSettingsHandler> make(std::shared_ptr<DispatchQueueing> queue, UserDefaultsRef analyticsDefaults,
                                                   std::shared_ptr<OVSettingsHandlerLocationSaving> locationSaver,
                                                   std::shared_ptr<NetworkObserving> networkObserver,
                                                   std::shared_ptr<SettingsRequestCreating> settingsRequestCreator,
                                                   std::shared_ptr<SubscriptionStatusChecking> subscriptionChecker);
    /// The facade's form: a Dispatcher over `queue`, the shared network monitor and a request
    /// creator with the registered location provider.
    static std::shared_ptr<OVSettingsHandler> make(platform::dispatch::QueueRef queue, UserDefaultsRef analyticsDefaults,
                                                   std::shared_ptr<OVSettingsHandlerLocationSaving> locationSaver,
                                                   std::shared_ptr<SubscriptionStatusChecking> subscriptionChecker);
    ~OVSettingsHandler() override;

    /// Reads "kSettingsData" into memory.
    void load();
    /// The first call only: requests the settings.
    void start();
    /// Requests the settings unless a request is in flight.
    void requestSettings();
    /// Builds and starts one request (none while another is in flight); `completion` runs on
    /// the handler's queue.
    void makeRequest(Completion completion);
    void proceedSuccess(const OVSettingsRequestSettingsData& settings);
    void handleResponseFailure(const BaseResponseError& error);
    void handleLocationFromResponse(const OVSettingsRequestResponseHeaderParameters& headerParams);
    /// Stops listening for good, in one step with the fetch that may be ending: the callbacks
    /// registered so far are submitted once more and dropped. False when already stopped.
    bool stopListening();

    std::optional<OVSettingsRequestEtagConfig> eTagConfig() const;
    void setETagConfig(const std::optional<OVSettingsRequestEtagConfig>& record);
    std::optional<platform::foundation::Dictionary> settingsCache() const override;

    std::shared_ptr<SettingsRequestConfig> requestConfig() const;
    void setRequestConfig(std::shared_ptr<SettingsRequestConfig> config);
    OVAnalyticsSettingsType settingsType() const;
    std::shared_ptr<SettingsMonitoring> settingsMetrics() const;
    void setSettingsMetrics(std::shared_ptr<SettingsMonitoring> metrics);
    void setFetchingSuccessCallback(Callback callback);
    /// The request in flight, or nullptr.
    std::shared_ptr<OVSettingsRequest> settingsRequest() const;
    void appendSettingsCallback(Callback callback);
    std::size_t settingsCallbacksCount() const;
    bool stoppedListeningToSettings() const;
    void setStoppedListeningToSettings(bool stopped);
    bool started() const;
    std::shared_ptr<HTTPRequestReporting> httpReporter() const;
    void setHttpReporter(std::shared_ptr<HTTPRequestReporting> reporter);
    const std::shared_ptr<RequestConditionalRepeater>& requestRepeater() const { return requestRepeater_; }
    /// What the handler's own URL session is made with (the default configuration unless set
    /// before the first request). Its body limit is always the settings reply's.
    void setSessionConfiguration(platform::network::URLSessionConfiguration configuration);

    // URL session delegate (the handler's own session).
    void urlSessionDidFinishCollecting(platform::network::URLSession& session, platform::network::URLSessionTask& task,
                                       const platform::network::URLSessionTaskMetrics& metrics) override;
    void urlSessionDidSendBodyData(platform::network::URLSession& session, platform::network::URLSessionTask& task,
                                   std::int64_t bytesSent, std::int64_t totalBytesSent,
                                   std::int64_t totalBytesExpectedToSend) override;
    void collectMetricsTask(const platform::network::URLSessionTask& task,
                            const platform::network::URLSessionTaskMetrics& metrics);
    bool shouldCollectMetricOf(const platform::network::URLSessionTask& task) const;

    static std::string description(const FetchError& error);

    OVSettingsHandler(std::shared_ptr<DispatchQueueing> queue, UserDefaultsRef analyticsDefaults,
                      std::shared_ptr<OVSettingsHandlerLocationSaving> locationSaver,
                      std::shared_ptr<NetworkObserving> networkObserver,
                      std::shared_ptr<SettingsRequestCreating> settingsRequestCreator,
                      std::shared_ptr<SubscriptionStatusChecking> subscriptionChecker);

private:
    void requestIfIdle();
    /// Takes the one request slot; false when a request is in flight.
    bool claimRequestSlot();
    /// The request of a slot already taken; the slot is freed once `completion` has run.
    void startClaimedRequest(Completion completion);
    Completion fetchResultHandler();
    /// The handler's own URL session (it is the session's delegate, for the task metrics).
    std::shared_ptr<NetworkSession> session();

    const std::shared_ptr<DispatchQueueing> queue_;
    const UserDefaultsRef analyticsDefaults_;
    const std::shared_ptr<OVSettingsHandlerLocationSaving> locationSaver_;
    const std::shared_ptr<SubscriptionStatusChecking> subscriptionChecker_;
    const std::shared_ptr<SettingsRequestCreating> settingsRequestCreator_;
    const std::shared_ptr<RequestConditionalRepeater> requestRepeater_;

    mutable std::mutex stateMutex_;  // guards the fields below; never held while calling out
    std::shared_ptr<SettingsRequestConfig> requestConfig_;
    OVAnalyticsSettingsType settingsType_ = OVAnalyticsSettingsType::none;
    std::shared_ptr<SettingsMonitoring> settingsMetrics_;
    Callback fetchingSuccessCallback_;
    std::shared_ptr<OVSettingsRequest> settingsRequest_;
    bool requestInFlight_ = false;
    std::vector<Callback> settingsCallbacks_;
    bool stoppedListeningToSettings_ = false;
    bool started_ = false;
    std::shared_ptr<HTTPRequestReporting> httpReporter_;
    std::shared_ptr<NetworkSession> session_;
    std::optional<platform::network::URLSessionConfiguration> sessionConfiguration_;

    mutable platform::foundation::NSLock lock;  // guards _settingsCache
    std::optional<platform::foundation::Dictionary> _settingsCache;
};

}  // namespace tresk
