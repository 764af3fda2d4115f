/*
 * Fetches the remote settings, keeps them in user defaults and in memory, and records how the
 * fetch went. A request claims the single slot, is built from the config and the cached entity
 * tag, and its result hops to the handler's queue. There proceedSuccess() stores a reply, reloads
 * the cache and releases waiting callbacks, while a failure plans a retry that fires only if no
 * settings are loaded by then. `lock` guards the cached dictionary and stateMutex_ the other
 * changing fields; neither is held while a callback runs. The request config has to be set before
 * the first request.
 */
#include "tresk/Main/Settings/OVSettingsHandler.hpp"

#include "platform/network/URLSessionConfiguration.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Core/URLSessionNetworkSession.hpp"
#include "tresk/Main/AnalyticsSenders/SettingsResponseParser.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"
#include "tresk/Main/Settings/SettingsMonitoringNetworkCipherSuite.hpp"
#include "tresk/Main/Settings/SettingsMonitoringNetworkTLSVersion.hpp"

namespace tresk {

using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::network::URLSessionTask;
using platform::network::URLSessionTaskMetrics;
using platform::network::URLSessionTaskTransactionMetrics;

// The handler has to be owned by a shared_ptr, as it is here: session() calls shared_from_this()
// and the asynchronous steps reach the handler through weak_from_this().
std::shared_ptr<OVSettingsHandler> OVSettingsHandler::make(
    std::shared_ptr<DispatchQueueing> queue, UserDefaultsRef analyticsDefaults,
    std::shared_ptr<OVSettingsHandlerLocationSaving> locationSaver, std::shared_ptr<NetworkObserving> networkObserver,
    std::shared_ptr<SettingsRequestCreating> settingsRequestCreator,
    std::shared_ptr<SubscriptionStatusChecking> subscriptionChecker) {
    return std::make_shared<OVSettingsHandler>(std::move(queue), std::move(analyticsDefaults), std::move(locationSaver),
                                               std::move(networkObserver), std::move(settingsRequestCreator),
                                               std::move(subscriptionChecker));
}

std::shared_ptr<OVSettingsHandler> OVSettingsHandler::make(platform::dispatch::QueueRef queue, UserDefaultsRef analyticsDefaults,
                                                           std::shared_ptr<OVSettingsHandlerLocationSaving> locationSaver,
                                                           std::shared_ptr<SubscriptionStatusChecking> subscriptionChecker) {
    // Fills in the shared network monitor and the standard request creator, then goes through the
    // full factory above.
    return make(std::make_shared<Dispatcher>(std::move(queue)), std::move(analyticsDefaults), std::move(locationSaver),
                NetworkStatusMonitor::shared(), std::make_shared<SettingsRequestCreator>(), std::move(subscriptionChecker));
}

// The repeater is given queue_ because the queue parameter has been moved from by then. Members
// initialise in declaration order, so queue_ has to stay declared before requestRepeater_.
OVSettingsHandler::OVSettingsHandler(std::shared_ptr<DispatchQueueing> queue, UserDefaultsRef analyticsDefaults,
                                     std::shared_ptr<OVSettingsHandlerLocationSaving> locationSaver,
                                     std::shared_ptr<NetworkObserving> networkObserver,
                                     std::shared_ptr<SettingsRequestCreating> settingsRequestCreator,
                                     std::shared_ptr<SubscriptionStatusChecking> subscriptionChecker)
    : queue_(std::move(queue)),
      analyticsDefaults_(std::move(analyticsDefaults)),
      locationSaver_(std::move(locationSaver)),
      subscriptionChecker_(std::move(subscriptionChecker)),
      settingsRequestCreator_(std::move(settingsRequestCreator)),
      requestRepeater_(RequestConditionalRepeater::make(std::move(networkObserver), queue_, kDefaultRetryInterval,
                                                        kMaxRetryInterval)) {}

// A planned retry holds only a weak reference and would do nothing once the handler is gone;
// cancelling drops it early.
OVSettingsHandler::~OVSettingsHandler() { requestRepeater_->cancelPlannedRequest(); }

// MARK: - Fields

std::shared_ptr<SettingsRequestConfig> OVSettingsHandler::requestConfig() const {
    // The lock covers the pointer, not the object behind it: a caller shares the config with the
    // handler.
    std::lock_guard guard(stateMutex_);
    return requestConfig_;
}
void OVSettingsHandler::setRequestConfig(std::shared_ptr<SettingsRequestConfig> config) {
    std::lock_guard guard(stateMutex_);
    requestConfig_ = std::move(config);
}
OVAnalyticsSettingsType OVSettingsHandler::settingsType() const {
    std::lock_guard guard(stateMutex_);
    return settingsType_;
}
std::shared_ptr<SettingsMonitoring> OVSettingsHandler::settingsMetrics() const {
    std::lock_guard guard(stateMutex_);
    return settingsMetrics_;
}
void OVSettingsHandler::setSettingsMetrics(std::shared_ptr<SettingsMonitoring> metrics) {
    std::lock_guard guard(stateMutex_);
    settingsMetrics_ = std::move(metrics);
}
// Unlike the settings callbacks, this one stays registered and runs after every fetch that reaches
// proceedSuccess(), even when listening has stopped.
void OVSettingsHandler::setFetchingSuccessCallback(Callback callback) {
    std::lock_guard guard(stateMutex_);
    fetchingSuccessCallback_ = std::move(callback);
}
std::shared_ptr<OVSettingsRequest> OVSettingsHandler::settingsRequest() const {
    std::lock_guard guard(stateMutex_);
    return settingsRequest_;
}
// The callback waits for the next successful fetch or for stopListening(), whichever takes the
// list first.
void OVSettingsHandler::appendSettingsCallback(Callback callback) {
    std::lock_guard guard(stateMutex_);
    settingsCallbacks_.push_back(std::move(callback));
}
std::size_t OVSettingsHandler::settingsCallbacksCount() const {
    std::lock_guard guard(stateMutex_);
    return settingsCallbacks_.size();
}
bool OVSettingsHandler::stoppedListeningToSettings() const {
    std::lock_guard guard(stateMutex_);
    return stoppedListeningToSettings_;
}
// Changes the flag alone; stopListening() is the call that also releases the waiting callbacks.
void OVSettingsHandler::setStoppedListeningToSettings(bool stopped) {
    std::lock_guard guard(stateMutex_);
    stoppedListeningToSettings_ = stopped;
}
bool OVSettingsHandler::started() const {
    std::lock_guard guard(stateMutex_);
    return started_;
}
std::shared_ptr<HTTPRequestReporting> OVSettingsHandler::httpReporter() const {
    std::lock_guard guard(stateMutex_);
    return httpReporter_;
}
void OVSettingsHandler::setHttpReporter(std::shared_ptr<HTTPRequestReporting> reporter) {
    std::lock_guard guard(stateMutex_);
    httpReporter_ = std::move(reporter);
}

// MARK: - Cache

std::optional<Dictionary> OVSettingsHandler::settingsCache() const {
    // The dictionary is copied under the lock, so a later load() does not change what the caller
    // holds.
    std::lock_guard guard(lock);
    return _settingsCache;
}

// Copies the stored settings into memory and marks them as cached. When the stored value is
// missing or is not a dictionary, the copy in memory and the settings type stay as they were.
void OVSettingsHandler::load() {
    auto metrics = settingsMetrics();
    if (metrics) {
        metrics->setCacheReadStart(Date::now());
        metrics->setResponseStart(Date::now());
    }
    auto stored = analyticsDefaults_->objectForKey(kSettingsData);
    if (stored && stored->isDictionary()) {
        {
            std::lock_guard guard(lock);
            _settingsCache = *stored->asDictionary();
        }
        {
            // The two mutexes are taken one after the other, never nested, so there is no lock
            // order to keep.
            std::lock_guard guard(stateMutex_);
            settingsType_ = OVAnalyticsSettingsType::cache;
        }
        if (metrics) {
            // A status that is already set wins, so what collectMetricsTask() recorded for the
            // network fetch is not replaced by this read.
            if (!metrics->localCacheHitStatus()) metrics->setLocalCacheHitStatus(SettingsMonitoringCacheHitStatus::available);
            metrics->setEnd(Date::now());
        }
        return;
    }
    if (metrics) {
        if (!metrics->localCacheHitStatus()) metrics->setLocalCacheHitStatus(SettingsMonitoringCacheHitStatus::unavailable);
        // Nothing was read, so the response start stamped on entry is withdrawn.
        metrics->setResponseStart(std::nullopt);
    }
}

// The tag record lives inside the settings dictionary under its own key. With no cache, no such
// entry or an entry of another kind the answer is none, and the next request goes out with an
// empty record.
std::optional<OVSettingsRequestEtagConfig> OVSettingsHandler::eTagConfig() const {
    std::lock_guard guard(lock);
    if (!_settingsCache) return std::nullopt;
    auto it = _settingsCache->find(kSettingsConfigOptions);
    if (it == _settingsCache->end() || !it->second.isDictionary()) return std::nullopt;
    return OVSettingsRequestEtagConfig::fromDictionary(*it->second.asDictionary());
}

// Changes only the copy in memory, and does nothing when no settings are cached; proceedSuccess()
// writes the record that lasts.
void OVSettingsHandler::setETagConfig(const std::optional<OVSettingsRequestEtagConfig>& record) {
    std::lock_guard guard(lock);
    if (!_settingsCache) return;
    if (record) {
        if (auto dictionary = record->jsonDictionary(); dictionary.ok()) {
            (*_settingsCache)[kSettingsConfigOptions] = Value(std::move(dictionary.value()));
            return;
        }
    }
    // Reached without a record or with one that fails to convert. Either way the old tag goes, so
    // it cannot be sent with a later request.
    _settingsCache->erase(kSettingsConfigOptions);
}

// MARK: - Requests

void OVSettingsHandler::start() {
    {
        // Test and set share one lock, so of several simultaneous calls one goes on. Later fetches
        // come through requestSettings() or the retry.
        std::lock_guard guard(stateMutex_);
        if (started_) return;
        started_ = true;
    }
    requestIfIdle();
}

void OVSettingsHandler::requestSettings() { requestIfIdle(); }

void OVSettingsHandler::requestIfIdle() {
    // The slot is taken before the stamp: a second caller meanwhile finds it taken and leaves the
    // start of the running measurement alone.
    if (!claimRequestSlot()) return;
    if (auto metrics = settingsMetrics()) metrics->setFetchStart(Date::now());
    startClaimedRequest(fetchResultHandler());
}

// Test and set happen under one lock, so two threads cannot both find the slot free. Whoever gets
// true has to call startClaimedRequest(), whose finish step frees the slot again.
bool OVSettingsHandler::claimRequestSlot() {
    std::lock_guard guard(stateMutex_);
    if (requestInFlight_) return false;  // one request at a time
    requestInFlight_ = true;
    return true;
}

// Builds the completion for the handler's own fetches. A failure is only logged here, since
// startClaimedRequest() arranges the retry; a result that arrives after the handler is gone is
// dropped.
OVSettingsHandler::Completion OVSettingsHandler::fetchResultHandler() {
    std::weak_ptr<OVSettingsHandler> weak = weak_from_this();
    return [weak](FetchResult result) {
        auto self = weak.lock();
        if (!self) return;
        if (!result.ok()) {
            ovsLog(description(result.error()), MessageLoggingLevel::warning);
        } else {
            self->proceedSuccess(result.value());
        }
    };
}

// Creates the session on first use and keeps it. Creation stays under the mutex so that two
// callers cannot each make one.
std::shared_ptr<NetworkSession> OVSettingsHandler::session() {
    std::lock_guard guard(stateMutex_);
    if (!session_) {
        auto configuration =
            sessionConfiguration_.value_or(platform::network::URLSessionConfiguration::defaultConfiguration());
        // The reply's limit holds while it is read, not after it is in memory.
        configuration.maximumResponseBodyBytes = static_cast<std::int64_t>(SettingsResponseParser::kMaxBodyBytes);
        session_ = std::make_shared<URLSessionNetworkSession>(platform::network::URLSession::make(
            std::move(configuration), shared_from_this(), platform::dispatch::DispatchQueue::make("OVSettingsHandler.session")));
    }
    return session_;
}

// Counts only when set before the first session() call, because the session is built once. The
// body limit in this configuration is overwritten there.
void OVSettingsHandler::setSessionConfiguration(platform::network::URLSessionConfiguration configuration) {
    std::lock_guard guard(stateMutex_);
    sessionConfiguration_ = std::move(configuration);
}

// Hands the result to the given completion alone, without proceedSuccess(). When a request is
// already running, nothing is sent and the completion is not called.
void OVSettingsHandler::makeRequest(Completion completion) {
    if (claimRequestSlot()) startClaimedRequest(std::move(completion));
}

// The caller must hold the request slot. Config and metrics are read under one lock, so they
// belong to the same moment.
void OVSettingsHandler::startClaimedRequest(Completion completion) {
    std::weak_ptr<OVSettingsHandler> weak = weak_from_this();
    std::shared_ptr<SettingsRequestConfig> config;
    std::shared_ptr<SettingsMonitoring> metrics;
    {
        std::lock_guard guard(stateMutex_);
        config = requestConfig_;
        metrics = settingsMetrics_;
    }
    // Runs the caller's completion, then frees the slot for the next request.
    auto finish = [weak, completion](FetchResult result) {
        if (completion) completion(std::move(result));
        if (auto self = weak.lock()) {
            std::lock_guard guard(self->stateMutex_);
            self->settingsRequest_.reset();
            self->requestInFlight_ = false;
        }
    };
    if (!config) {
        // Reported through the queue, so the completion does not run inside the caller's own call.
        // This path plans no retry, as another attempt would need a config first.
        queue_->async([finish] { finish(FetchError(OVSettingsHandlerError::invalidRequestConfig)); });
        return;
    }
    settingsRequestCreator_->setMonitoringMetrics(metrics);
    auto record = eTagConfig().value_or(OVSettingsRequestEtagConfig{});
    auto queue = queue_;
    auto request = settingsRequestCreator_->createSession(
        session(), *subscriptionChecker_, *config, record, [weak, queue, finish](auto result) {
            // The first hop only moves the result onto the handler's queue; the handler is looked
            // up again there because it may be destroyed in between.
            if (!weak.lock()) return;
            queue->async([weak, queue, finish, result = std::move(result)] {
                auto self = weak.lock();
                if (!self) return;
                if (!result.ok()) {
                    auto error = result.error();
                    // Queued instead of called, so that on a serial queue finish() below runs
                    // first and the slot is free before a retry is planned. A retry that met a
                    // taken slot would be lost, because requestIfIdle() just returns.
                    queue->async([weak, error] {
                        if (auto owner = weak.lock()) owner->handleResponseFailure(error);
                    });
                    finish(FetchError(error));
                } else {
                    // A retry left over from an earlier failure is no longer needed.
                    self->requestRepeater_->cancelPlannedRequest();
                    finish(result.value());
                }
            });
        });
    {
        // Stored before the start: a fast reply could otherwise reset the field first and leave a
        // finished request in it. The start itself happens outside the mutex, which finish() also
        // takes.
        std::lock_guard guard(stateMutex_);
        settingsRequest_ = request;
    }
    request->startRequest();
}

// The repeater turns the error into a delay. The settings type is checked when the retry fires,
// not now, so settings loaded in the meantime make it do nothing.
void OVSettingsHandler::handleResponseFailure(const BaseResponseError& error) {
    double delay = requestRepeater_->applyRuleForResponseError(error);
    std::weak_ptr<OVSettingsHandler> weak = weak_from_this();
    requestRepeater_->planRetryRequestIn(delay, [weak] {
        auto self = weak.lock();
        if (self && self->settingsType() == OVAnalyticsSettingsType::none) self->requestSettings();
    });
}

// Runs while the request slot is still taken. The reply is stored and loaded before the callbacks
// are released, so they find the new state in place.
void OVSettingsHandler::proceedSuccess(const OVSettingsRequestSettingsData& settings) {
    handleLocationFromResponse(settings.headers);
    std::optional<OVSettingsRequestEtagConfig> record;
    if (const auto& tag = settings.headers.etag) {
        if (OVSettingsRequestEtagConfig::isUsableTag(*tag)) record = OVSettingsRequestEtagConfig{tag, Date::now()};
        else ovsLog("The settings answer's entity tag cannot be sent back in a header; it is not kept", MessageLoggingLevel::warning);
    }
    // A reply without a usable tag passes none, which removes the old tag from the cache in
    // memory.
    setETagConfig(record);

    bool stopped = stoppedListeningToSettings();
    // The stored settings still hold, so they are read again instead of written.
    if (settings.kind == OVSettingsRequestSettingsData::Kind::noChanges) {
        if (!stopped) load();
    } else {
        Dictionary stored = settings.dictionary;
        // Tag and settings are written as one dictionary, so a stored tag belongs to the settings
        // beside it.
        auto converted = record ? std::optional(record->jsonDictionary()) : std::nullopt;
        if (converted && converted->ok()) {
            stored[kSettingsConfigOptions] = Value(std::move(converted->value()));
        } else {
            // A reply may carry this key itself; left in, eTagConfig() would read it as the
            // handler's own record.
            stored.erase(kSettingsConfigOptions);
        }
        analyticsDefaults_->setObject(Value(std::move(stored)), kSettingsData);
        if (auto metrics = settingsMetrics()) metrics->setCacheWriteEnd(Date::now());
        bool reload = true;
        // With no settings loaded yet, loading depends on synchronize() succeeding; otherwise
        // load() follows regardless.
        if (settingsType() == OVAnalyticsSettingsType::none) reload = analyticsDefaults_->synchronize();
        if (!stopped && reload) load();
    }

    std::vector<Callback> callbacks;
    Callback afterFetch;
    {
        std::lock_guard guard(stateMutex_);
        stopped = stopped || stoppedListeningToSettings_;  // a stop meanwhile has run the callbacks
        // Replaces the cache mark that load() has just set, also after a reply without changes.
        if (!stopped) settingsType_ = OVAnalyticsSettingsType::server;
        // Each callback runs at most once, on this fetch; taken under the lock, run outside it.
        callbacks = std::exchange(settingsCallbacks_, {});
        afterFetch = fetchingSuccessCallback_;
    }
    if (!stopped) {
        for (auto& callback : callbacks) queue_->async(std::move(callback));
    }
    // Runs directly, while the callbacks above are queued, so on a serial queue it comes before
    // them. The slot is still taken here: requestSettings() called from inside it returns without
    // sending.
    if (afterFetch) afterFetch();
}

void OVSettingsHandler::handleLocationFromResponse(const OVSettingsRequestResponseHeaderParameters& headerParams) {
    if (!locationSaver_) return;
    if (headerParams.countryCode) locationSaver_->didReceiveCountryCode(*headerParams.countryCode);
    // A coordinate is passed on only as a pair; the country code above does not depend on it.
    if (headerParams.latitude && headerParams.longitude) {
        locationSaver_->didReceiveLatitude(*headerParams.latitude, *headerParams.longitude);
    }
}

// Releases everyone waiting for settings without a new fetch, and returns true only for the call
// that did the stopping. Requests are not cancelled: a later reply is still written to user
// defaults but no longer loaded into memory.
bool OVSettingsHandler::stopListening() {
    std::vector<Callback> callbacks;
    {
        std::lock_guard guard(stateMutex_);
        if (stoppedListeningToSettings_) return false;
        stoppedListeningToSettings_ = true;
        // Emptied under the same lock as the flag, so this call and a fetch that ends at the same
        // time cannot both take a callback.
        callbacks = std::exchange(settingsCallbacks_, {});
    }
    for (auto& callback : callbacks) queue_->async(std::move(callback));
    return true;
}

// MARK: - URL session metrics

bool OVSettingsHandler::shouldCollectMetricOf(const URLSessionTask& task) const {
    auto metrics = settingsMetrics();
    if (!metrics) return false;
    auto url = metrics->url();
    // The original request is compared, so a redirect to another address does not break the match.
    const auto& taskURL = task.originalRequest().url();
    return url && taskURL && taskURL->absoluteString() == *url;
}

void OVSettingsHandler::collectMetricsTask(const URLSessionTask& task, const URLSessionTaskMetrics& metrics) {
    if (!shouldCollectMetricOf(task) || metrics.transactionMetrics.empty()) return;
    // Read again because the metrics object may have been replaced or cleared since the check.
    auto record = settingsMetrics();
    if (!record) return;
    // A redirected task has several transactions; the timings come from the first one.
    const URLSessionTaskTransactionMetrics& first = metrics.transactionMetrics.front();
    // Replaces the start that requestIfIdle() stamped before the request was built.
    record->setFetchStart(first.fetchStartDate);
    record->setDomainLookupStart(first.domainLookupStartDate);
    record->setDomainLookupEnd(first.domainLookupEndDate);
    record->setConnectStart(first.connectStartDate);
    record->setSecureConnectionStart(first.secureConnectionStartDate);
    record->setConnectEnd(first.connectEndDate);
    record->setRequestStart(first.requestStartDate);
    record->setRequestEnd(first.requestEndDate);
    record->setResponseStart(first.responseStartDate);
    record->setResponseEnd(first.responseEndDate);
    // Headers count here but not in the decoded size: 300 header bytes and 1200 body bytes give
    // 1500.
    record->setTransferSize(first.countOfResponseHeaderBytesReceived + first.countOfResponseBodyBytesReceived);
    record->setDecodedBodySize(first.countOfResponseBodyBytesAfterDecoding);
    record->setLocalCacheHitStatus(first.resourceFetchType == URLSessionTaskTransactionMetrics::ResourceFetchType::localCache
                                       ? SettingsMonitoringCacheHitStatus::available
                                       : SettingsMonitoringCacheHitStatus::unavailable);
    record->setHttpVersion(first.networkProtocolName);
    // Without TLS there is no negotiated version or suite, and both fields are set to none.
    record->setTlsVersion(first.negotiatedTLSProtocolVersion
                              ? settingsMonitoringNetworkTLSVersionFrom(*first.negotiatedTLSProtocolVersion)
                              : std::nullopt);
    record->setTlsCipher(first.negotiatedTLSCipherSuite
                             ? settingsMonitoringNetworkCipherSuiteFrom(*first.negotiatedTLSCipherSuite)
                             : std::nullopt);
}

void OVSettingsHandler::urlSessionDidFinishCollecting(platform::network::URLSession&, URLSessionTask& task,
                                                      const URLSessionTaskMetrics& metrics) {
    std::weak_ptr<OVSettingsHandler> weak = weak_from_this();
    // The shared reference keeps the task alive until the queued block runs, and the metrics are
    // copied into it for the same reason.
    auto taskRef = task.shared_from_this();
    queue_->async([weak, taskRef, metrics] {
        auto self = weak.lock();
        if (!self) return;
        self->collectMetricsTask(*taskRef, metrics);
        // The reporter gets the task even when collectMetricsTask() skipped it for another URL.
        if (auto reporter = self->httpReporter()) reporter->setRequestTask(taskRef, metrics, Dictionary{});
    });
}

void OVSettingsHandler::urlSessionDidSendBodyData(platform::network::URLSession&, URLSessionTask& task,
                                                  std::int64_t bytesSent, std::int64_t, std::int64_t) {
    std::weak_ptr<OVSettingsHandler> weak = weak_from_this();
    auto taskRef = task.shared_from_this();
    queue_->async([weak, taskRef, bytesSent] {
        auto self = weak.lock();
        if (!self || bytesSent < 1 || !self->shouldCollectMetricOf(*taskRef)) return;
        auto record = self->settingsMetrics();
        // Upload progress arrives repeatedly; only the first report that carries bytes sets the
        // start of the body.
        if (record && !record->requestBodyStart()) record->setRequestBodyStart(Date::now());
    });
}

std::string OVSettingsHandler::description(const FetchError& error) {
    // An error that is not a response error can only be the handler's own, and the one raised here
    // is the missing config.
    if (const auto* response = std::get_if<BaseResponseError>(&error)) return response->description();
    return "invalidRequestConfig";
}

}  // namespace tresk
