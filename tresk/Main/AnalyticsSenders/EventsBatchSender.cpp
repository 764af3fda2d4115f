/*
 * Uploads stored items in batches, driven by timers and by the number of items waiting. A tick on
 * `sendingScheduler_` queues `sendAttempt`, which gets a body and ids from the collector and hands
 * them to `sendAnalyticsData`. Success removes those ids from storage and plans the next tick;
 * failure keeps the same body and ids and plans a resend on `requestRepeater_`. Planned and queued
 * closures hold the sender weakly, so releasing it ends the cycle.
 */
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"

#include <mutex>

#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/TimeZone.hpp"
#include "tresk/Core/LibraryIdentity.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"

namespace tresk {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::URL;
using platform::network::URLRequest;

namespace {

/// The host's bundle version, when the main bundle has one as a string.
std::optional<std::string> mainBundleVersion() {
    auto info = platform::foundation::Bundle::main().infoDictionary();
    if (!info) return std::nullopt;
    auto it = info->find(platform::foundation::kCFBundleVersionKey);
    // A missing key and a value that is not a string both count as no version.
    if (it == info->end() || !it->second.isString()) return std::nullopt;
    return *it->second.asString();
}

}  // namespace

// Use this rather than the constructor: the delegate needs a shared pointer to the sender, which
// does not exist until construction ends. Without shared ownership `weak_from_this` is also empty,
// and the queued closures would do nothing.
std::shared_ptr<EventsBatchSender> EventsBatchSender::make(URL url, std::string appName, std::string market,
                                                           std::shared_ptr<SenderDataCollector> dataCollector,
                                                           std::shared_ptr<AnalyticsRequestCreating> requestCreator,
                                                           std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                                           bool shouldWaitWhileSending,
                                                           std::shared_ptr<DispatchQueueing> queue) {
    auto sender = std::make_shared<EventsBatchSender>(std::move(url), std::move(appName), std::move(market), dataCollector,
                                                      std::move(requestCreator), std::move(reachabilityMonitor),
                                                      shouldWaitWhileSending, std::move(queue));
    if (dataCollector) dataCollector->setDelegate(sender);
    return sender;
}

// Members are initialised in declaration order, so `queue_`, which moves the parameter, must be
// declared after the two repeaters that copy it. Only the retry repeater gets the reachability
// monitor; the regular ticks run without one. The time zone is read once here, so a later change
// does not reach the headers.
EventsBatchSender::EventsBatchSender(URL url, std::string appName, std::string market,
                                     std::shared_ptr<SenderDataCollector> dataCollector,
                                     std::shared_ptr<AnalyticsRequestCreating> requestCreator,
                                     std::shared_ptr<NetworkObserving> reachabilityMonitor, bool shouldWaitWhileSending,
                                     std::shared_ptr<DispatchQueueing> queue)
    : market_(std::move(market)),
      appName_(std::move(appName)),
      timeZone_(platform::foundation::TimeZone::current().identifier()),
      dataCollector_(std::move(dataCollector)),
      shouldWaitWhileSending_(shouldWaitWhileSending),
      analyticsRequestCreator_(std::move(requestCreator)),
      sendingScheduler_(RequestConditionalRepeater::make(nullptr, queue, kDefaultTimeIntervalToSend, kMaxRepeatInterval)),
      requestRepeater_(RequestConditionalRepeater::make(std::move(reachabilityMonitor), queue, kDefaultTimeIntervalToSend,
                                                        kMaxRepeatInterval)),
      url_(std::move(url)),
      queue_(std::move(queue)) {}

// Cancels both timers. Blocks already queued find the weak pointer expired and return.
EventsBatchSender::~EventsBatchSender() {
    sendingScheduler_->cancelPlannedRequest();
    requestRepeater_->cancelPlannedRequest();
}

// Returns a copy made under the lock, so a concurrent `setRequestUrl` cannot change it while it is
// in use. Each upload, retries included, builds its request anew and so picks up the latest URL.
URL EventsBatchSender::requestUrl() const {
    std::lock_guard guard(lock_);
    return url_;
}

void EventsBatchSender::setRequestUrl(URL url) {
    std::lock_guard guard(lock_);
    url_ = std::move(url);
}

bool EventsBatchSender::isWaitingToRepeat() const { return requestRepeater_->dispatchTimerWorkItemToRepeat() != nullptr; }

// Both values change under one mutex, so `resetTimer` cannot read the old setting and then store
// it over the new one. A tick already planned keeps its time; the new interval counts from the
// next plan. Zero makes `resetTimer` use the default.
void EventsBatchSender::configSetTimeInterval(std::uint64_t seconds) {
    std::lock_guard lock(intervalsMutex_);
    timeIntervalFromSettings_.store(static_cast<double>(seconds));
    timeIntervalToSend_.store(static_cast<double>(seconds));
}

Dictionary EventsBatchSender::basicHeaderParams() const {
    Dictionary params{{"app", appName_}, {"platform", "apple"}, {"market", market_}, {"v", kLibraryVersion}, {"timezone", timeZone_}};
    // The key is left out, not set to false, when debug mode is off.
    if (debugModeEnabled_.load()) params["debug"] = true;
    if (environment_) {
        params["device_id"] = environment_->deviceId();
        if (auto advertisingId = environment_->idForAdvertisers()) params["advertising_id"] = *advertisingId;
    }
    return params;
}

Dictionary EventsBatchSender::headerParamsHeader(const EventHeader&, Dictionary headerJSON) {
    Dictionary merged = basicHeaderParams();
    // Keys from `headerJSON` win: an "app" entry there replaces the basic one.
    for (auto& [key, value] : headerJSON) merged[key] = std::move(value);
    return merged;
}

Dictionary EventsBatchSender::sessionHeaderWithSessionId(const std::string& sessionId, const std::optional<Array>& segments,
                                                         const std::optional<Array>& experiments) const {
    auto version = mainBundleVersion();
    // Without a bundle version the result is an empty dictionary, not a header lacking "version",
    // so callers can test for emptiness.
    if (!version) return {};
    Dictionary header = basicHeaderParams();
    header["version"] = *version;
    header["session_id"] = sessionId;
    // An empty list is treated like an absent one, and its key is omitted.
    if (segments && !segments->empty()) header["segments"] = *segments;
    if (experiments && !experiments->empty()) header["experiments"] = *experiments;
    return header;
}

URLRequest EventsBatchSender::createURLRequestWith(const platform::foundation::Data& body) const {
    URLRequest request(requestUrl(), URLRequest::CachePolicy::useProtocolCachePolicy, SenderDefaults::kRequestTimeoutSeconds);
    request.setHttpMethod("POST");
    request.setHttpBody(body);
    request.addValue("application/json", "Accept");
    request.setValue("application/json", "content-type");
    // The install date is known only through the environment, so the header is missing while none
    // is set.
    if (environment_) request.setValue(SharedDateFormatter::string(environment_->appInstallDate()), "install-date");
    request.setTimeoutInterval(SenderDefaults::kRequestTimeoutSeconds);
    // Only uploads of request infos carry this header; event uploads go without it.
    if (dataCollector_->itemKind() == SenderDataCollector::ItemKind::requestInfos) request.setValue("true", "x-lock");
    return request;
}

// Counts in the store that matches the collector's item kind. An absent store counts as 0.
std::int64_t EventsBatchSender::numberOfPendingItems() const {
    const auto& storage = dataCollector_->storage();
    if (dataCollector_->itemKind() == SenderDataCollector::ItemKind::requestInfos) {
        return storage.requestInfos ? storage.requestInfos->countOfRequestInfos() : 0;
    }
    return storage.events ? storage.events->countOfEvents() : 0;
}

// Passes false, so a tick sends even a partial batch; otherwise a few leftover items could wait
// until enough others arrived.
void EventsBatchSender::planSendTick(double delay) {
    std::weak_ptr<EventsBatchSender> weakSelf = weak_from_this();
    sendingScheduler_->planRetryRequestIn(delay, [weakSelf] {
        if (auto self = weakSelf.lock()) self->sendImmediatelyNeedsLimitChecking(false);
    });
}

void EventsBatchSender::startPosting() {
    std::weak_ptr<EventsBatchSender> weakSelf = weak_from_this();
    queue_->async([weakSelf] {
        // The interval is read when the block runs, so a setting that arrives between the call and
        // the block still applies.
        if (auto self = weakSelf.lock()) self->planSendTick(self->timeIntervalToSend_.load());
    });
}

void EventsBatchSender::resetTimer() {
    double interval;
    {
        // The lock covers only reading and storing the interval and is released before the
        // repeaters are called. With a setting of 30 the next tick is 30 seconds away; with 0 it
        // is `kDefaultTimeIntervalToSend` away.
        std::lock_guard lock(intervalsMutex_);
        const double fromSettings = timeIntervalFromSettings_.load();
        interval = fromSettings != 0 ? fromSettings : kDefaultTimeIntervalToSend;
        timeIntervalToSend_.store(interval);
    }
    // Returns the retry interval to its default, so one that earlier errors changed does not carry
    // over.
    requestRepeater_->setTimeIntervalToRepeat(ConditionalTimeInterval::fixed(requestRepeater_->defaultTimeInterval()));
    planSendTick(interval);
}

void EventsBatchSender::sendIfNeeded() {
    // This count is only a first test on the caller's thread. Items may be gone when the attempt
    // runs, so true asks for the limit to be checked again on the fetched batch.
    if (numberOfPendingItems() >= requestedItemsMaxCount()) sendImmediatelyNeedsLimitChecking(true);
}

void EventsBatchSender::sendImmediatelyNeedsLimitChecking(bool needsLimitChecking) {
    std::weak_ptr<EventsBatchSender> weakSelf = weak_from_this();
    queue_->async([weakSelf, needsLimitChecking] {
        if (auto self = weakSelf.lock()) self->sendAttempt(needsLimitChecking);
    });
}

void EventsBatchSender::sendAttempt(bool needsLimitChecking) {
    if (!isAllowedToSend()) return;
    // Raised before the fetch so that the flag covers it too. From here each outcome has to lower
    // it: the no-body branch below, or the success and failure handlers.
    setIsSending(true);
    std::weak_ptr<EventsBatchSender> weakSelf = weak_from_this();
    getDataToSendNeedlimitChecking(needsLimitChecking, [weakSelf, needsLimitChecking](std::optional<Body> body, Ids ids) {
        auto self = weakSelf.lock();
        if (!self) return;
        if (!body) {
            self->setIsSending(false);
            self->analyticsRequest_.reset();
            return;
        }
        self->sendAnalyticsData(std::move(*body), std::move(ids), needsLimitChecking);
    });
}

void EventsBatchSender::getDataToSendNeedlimitChecking(bool needsLimitChecking,
                                                       std::function<void(std::optional<Body>, Ids)> completion) {
    std::int64_t limit = requestedItemsMaxCount();
    dataCollector_->getDataLimit(limit, [needsLimitChecking, limit, completion = std::move(completion)](
                                            std::optional<Body> body, Ids ids, std::int64_t count) {
        // With a limit of 10 and 7 items fetched, checking turns the batch into "nothing to send",
        // while an unchecked call sends the 7. The ids are emptied along with the body, so the two
        // stay matched.
        if (!body || (needsLimitChecking && count < limit)) {
            completion(std::nullopt, {});
            return;
        }
        completion(std::move(body), std::move(ids));
    });
}

void EventsBatchSender::sendAnalyticsData(Body data, Ids eventIds, bool needsLimitChecking) {
    // Retries enter here without passing `sendAttempt`, and the failure handler has lowered the
    // flag, so it is raised again.
    setIsSending(true);
    // Drops a retry still planned, so it cannot fire alongside this upload.
    requestRepeater_->cancelPlannedRequest();
    auto request = createURLRequestWith(data);
    std::weak_ptr<EventsBatchSender> weakSelf = weak_from_this();
    // The completion keeps its own copies of the body and ids, because a failure needs them for
    // the resend and a success needs the ids for the removal.
    analyticsRequest_ = analyticsRequestCreator_->createWith(
        std::move(request), shouldWaitWhileSending_,
        [weakSelf, data, eventIds, needsLimitChecking](UploadOutcome result) {
            auto self = weakSelf.lock();
            if (!self) return;
            if (result.ok()) {
                self->handleSendingSuccessEventIds(eventIds, needsLimitChecking);
                return;
            }
            // The outcome arrives on the main thread, so failure handling moves to `queue_`, where
            // the sending state is changed. The success handler makes the same move itself, after
            // the removal.
            self->queue_->async([weakSelf, error = result.error(), data, eventIds, needsLimitChecking] {
                if (auto sender = weakSelf.lock()) sender->handleSendingFaiureError(error, data, eventIds, needsLimitChecking);
            });
        });
    // Started only after the member is assigned, so the handlers that reset `analyticsRequest_`
    // clear this attempt.
    if (analyticsRequest_) analyticsRequest_->startRequest();
}

// Removal is requested before the follow-up is queued, because the follow-up counts pending items
// and may fetch the next batch. In the other order, delivered items could be picked again.
void EventsBatchSender::handleSendingSuccessEventIds(const Ids& eventIds, bool needsLimitChecking) {
    const auto& storage = dataCollector_->storage();
    if (dataCollector_->itemKind() == SenderDataCollector::ItemKind::requestInfos) {
        if (storage.requestInfos) storage.requestInfos->removeRequestInfosWithIDs(eventIds);
    } else if (storage.events) {
        storage.events->removeEventsWithIDs(eventIds);
    }
    std::weak_ptr<EventsBatchSender> weakSelf = weak_from_this();
    queue_->async([weakSelf, needsLimitChecking] {
        auto self = weakSelf.lock();
        if (!self) return;
        self->setIsSending(false);
        self->analyticsRequest_.reset();
        self->resetTimer();
        // A checked send queues another checked attempt, which stops by itself at a partial batch.
        // An unchecked one goes on only while a full batch waits: with a limit of 10 and 25 items,
        // two batches of 10 go out and the last 5 wait for the tick.
        if (needsLimitChecking) {
            self->sendImmediatelyNeedsLimitChecking(true);
        } else if (self->numberOfPendingItems() >= self->requestedItemsMaxCount()) {
            self->sendImmediatelyNeedsLimitChecking(false);
        }
    });
}

void EventsBatchSender::handleSendingFaiureError(const BaseResponseError& error, Body data, Ids eventIds,
                                                 bool needsLimitChecking) {
    // The repeater turns the error into the wait before the resend, so a rate limit and a lost
    // connection can lead to different delays.
    double delay = requestRepeater_->applyRuleForResponseError(error);
    std::weak_ptr<EventsBatchSender> weakSelf = weak_from_this();
    // Resends the same body with the same ids instead of fetching again, so a later success
    // removes exactly what was sent. Nothing leaves storage on failure.
    requestRepeater_->planRetryRequestIn(delay, [weakSelf, data = std::move(data), eventIds = std::move(eventIds),
                                                 needsLimitChecking] {
        if (auto self = weakSelf.lock()) self->sendAnalyticsData(data, eventIds, needsLimitChecking);
    });
    // The flag is down during the wait, when `isWaitingToRepeat` describes the state instead;
    // `sendAnalyticsData` raises it again when the retry fires.
    setIsSending(false);
    analyticsRequest_.reset();
}

}  // namespace tresk
