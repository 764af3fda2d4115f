#pragma once
// Uploads stored items in batches to one endpoint: on a one-shot send tick, when a full batch is
// stored, or on request. It asks its collector for one body of at most the batch size, hands it
// to its request creator, deletes the sent items on success and has the same body retried on
// failure (newer items wait until the retry succeeds). A body refused as too large is not sent
// again: the retry collects half as many items, down to one, and an item refused on its own is
// set aside by the collector. It also owns the device and app parameters every header carries.
//
// Threads: the send machinery runs on `queue` (the analytics queue); the outcome arrives on the
// main thread, where a success deletes the sent items before the rest is handed to `queue`. The
// endpoint, the batch size, the debug flag and the intervals may be read and written from any
// thread. Every closure scheduled for later holds the sender weakly.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NSLock.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/URLRequest.hpp"
#include "tresk/Core/DataCollectorDelegate.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/SenderDataCollector.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreating.hpp"
#include "tresk/Main/AnalyticsSenders/BaseResponseError.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSending.hpp"
#include "tresk/Main/AnalyticsSenders/RequestConditionalRepeater.hpp"
#include "tresk/Main/AnalyticsSenders/SenderDefaults.hpp"
#include "tresk/Main/EnvironmentVariables.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"
#include "tresk/Main/Protocols/NetworkObserving.hpp"

namespace tresk {

class EventsBatchSender final : public EventsBatchSending,
                                public DataCollectorDelegate,
                                public std::enable_shared_from_this<EventsBatchSender> {
public:
    static constexpr double kDefaultTimeIntervalToSend = SenderDefaults::kSendTickSeconds;
    static constexpr double kMaxRepeatInterval = SenderDefaults::kMaxRetrySeconds;
    static constexpr std::int64_t kDefaultItemsMaxCount = SenderDefaults::kBatchSizeItems;
    /// The status of a body the server refuses as too large.
    static constexpr long kPayloadTooLargeStatus = 413;

    /// Builds both schedulers (the retry one with `reachabilityMonitor`) and becomes the
    /// collector's delegate. Starts nothing.
    static std::shared_ptr<EventsBatchSender> make(platform::foundation::URL url, std::string appName, std::string market,
                                                   std::shared_ptr<SenderDataCollector> dataCollector,
                                                   std::shared_ptr<AnalyticsRequestCreating> requestCreator,
                                                   std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                                   bool shouldWaitWhileSending, std::shared_ptr<DispatchQueueing> queue);
    /// Cancels the planned tick and retry.
    ~EventsBatchSender() override;

    platform::foundation::URL requestUrl() const override;
    void setRequestUrl(platform::foundation::URL url) override;
    bool isSending() const { return isSending_.load(); }
    void setIsSending(bool sending) { isSending_.store(sending); }
    /// A retry is planned and has not been cancelled by a new upload.
    bool isWaitingToRepeat() const;
    bool isAllowedToSend() const { return !isSending() && !isWaitingToRepeat(); }
    std::int64_t requestedItemsMaxCount() const { return requestedItemsMaxCount_.load(); }
    void setRequestedItemsMaxCount(std::int64_t count) { requestedItemsMaxCount_.store(count); }

    /// Seconds between send ticks from now on (0: none from settings); a planned tick keeps its time.
    void configSetTimeInterval(std::uint64_t seconds);
    double timeIntervalToSend() const { return timeIntervalToSend_.load(); }
    void enableAnalyticsDebugMode() { debugModeEnabled_.store(true); }
    void disableAnalyticsDebugMode() { debugModeEnabled_.store(false); }

    /// The basic parameters with "version" (the host's bundle version), "session_id" and the
    /// non-empty segments and experiments; empty when the bundle has no version.
    platform::foundation::Dictionary sessionHeaderWithSessionId(
        const std::string& sessionId, const std::optional<platform::foundation::Array>& segments = std::nullopt,
        const std::optional<platform::foundation::Array>& experiments = std::nullopt) const;

    void startPosting() override;
    void resetTimer() override;
    void sendIfNeeded() override;
    void sendImmediatelyNeedsLimitChecking(bool needsLimitChecking) override;

    /// "app", "platform", "market", "v", "timezone", "debug" (when on), "device_id",
    /// "advertising_id" (when there is one).
    platform::foundation::Dictionary basicHeaderParams() const;
    platform::foundation::Dictionary headerParamsHeader(const EventHeader& header,
                                                        platform::foundation::Dictionary headerJSON) override;
    /// The upload request before the creator adds its own headers.
    platform::network::URLRequest createURLRequestWith(const platform::foundation::Data& body) const;
    std::int64_t numberOfPendingItems() const;

    RequestConditionalRepeater& requestRepeater() const { return *requestRepeater_; }

    EventsBatchSender(platform::foundation::URL url, std::string appName, std::string market,
                      std::shared_ptr<SenderDataCollector> dataCollector,
                      std::shared_ptr<AnalyticsRequestCreating> requestCreator,
                      std::shared_ptr<NetworkObserving> reachabilityMonitor, bool shouldWaitWhileSending,
                      std::shared_ptr<DispatchQueueing> queue);

private:
    using Body = platform::foundation::Data;
    using Ids = std::vector<platform::foundation::UUID>;

    void sendAttempt(bool needsLimitChecking);
    void getDataToSendNeedlimitChecking(bool needsLimitChecking,
                                        std::function<void(std::optional<Body>, Ids)> completion);
    void sendAnalyticsData(Body data, Ids eventIds, bool needsLimitChecking);
    void handleSendingSuccessEventIds(const Ids& eventIds, bool needsLimitChecking);
    void handleSendingFaiureError(const BaseResponseError& error, Body data, Ids eventIds, bool needsLimitChecking);
    void planSendTick(double delay);

    std::atomic<double> timeIntervalToSend_{kDefaultTimeIntervalToSend};
    std::atomic<double> timeIntervalFromSettings_{0};
    std::mutex intervalsMutex_;  // the two intervals change as one (reads may go without it)
    const std::string market_;
    const std::string appName_;
    const std::string timeZone_;
    std::atomic<bool> debugModeEnabled_{false};
    const std::shared_ptr<SenderDataCollector> dataCollector_;
    const bool shouldWaitWhileSending_;
    const std::shared_ptr<AnalyticsRequestCreating> analyticsRequestCreator_;
    std::shared_ptr<AnalyticsRequest> analyticsRequest_;  // on queue_ only
    // Items the next collection takes after a body was refused as too large; 0: the batch size.
    // Back to 0 after a success. On queue_ only.
    std::int64_t refusedBatchLimit_ = 0;
    const std::shared_ptr<RequestConditionalRepeater> sendingScheduler_;
    const std::shared_ptr<RequestConditionalRepeater> requestRepeater_;
    mutable platform::foundation::NSLock lock_;
    platform::foundation::URL url_;  // guarded by lock_
    const std::shared_ptr<DispatchQueueing> queue_;
    Injected<EnvironmentVariables> environment_;
    std::atomic<bool> isSending_{false};
    std::atomic<std::int64_t> requestedItemsMaxCount_{kDefaultItemsMaxCount};
};

}  // namespace tresk
