/*
 * Keeps at most one planned action together with the interval that decides the next delay. A
 * failure goes through applyRuleForResponseError, which returns the delay to use now and stores
 * the one for later; planRetryRequestIn then queues the action with the delay it is given. The
 * reachability observer can run that action early, but only while the stored interval is of the
 * internet kind. One mutex guards both fields and is released before work items are cancelled or
 * performed.
 */
#include "tresk/Main/AnalyticsSenders/RequestConditionalRepeater.hpp"

#include <algorithm>

namespace tresk {

using platform::dispatch::WorkItemRef;

std::shared_ptr<RequestConditionalRepeater> RequestConditionalRepeater::make(
    std::shared_ptr<NetworkObserving> reachabilityMonitor, std::shared_ptr<DispatchQueueing> queue,
    double defaultTimeInterval, double maxAllowedInterval) {
    auto repeater = std::make_shared<RequestConditionalRepeater>(std::move(reachabilityMonitor), std::move(queue),
                                                                 defaultTimeInterval, maxAllowedInterval);
    // Registered after construction because weak_from_this yields an empty pointer until a
    // shared_ptr owns the object.
    repeater->addObservers();
    return repeater;
}

RequestConditionalRepeater::RequestConditionalRepeater(std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                                       std::shared_ptr<DispatchQueueing> queue,
                                                       double defaultTimeInterval, double maxAllowedInterval)
    : reachabilityMonitor_(std::move(reachabilityMonitor)),
      queue_(std::move(queue)),
      maxAllowedInterval_(maxAllowedInterval),
      defaultTimeInterval_(defaultTimeInterval),
      timeIntervalToRepeat_(ConditionalTimeInterval::fixed(defaultTimeInterval)) {}

RequestConditionalRepeater::~RequestConditionalRepeater() { cancelPlannedRequest(); }

ConditionalTimeInterval RequestConditionalRepeater::timeIntervalToRepeat() const {
    std::lock_guard lock(mutex_);
    return timeIntervalToRepeat_;
}

void RequestConditionalRepeater::setTimeIntervalToRepeat(ConditionalTimeInterval interval) {
    std::lock_guard lock(mutex_);
    timeIntervalToRepeat_ = interval;
}

WorkItemRef RequestConditionalRepeater::dispatchTimerWorkItemToRepeat() const {
    std::lock_guard lock(mutex_);
    return dispatchTimerWorkItemToRepeat_;
}

// The item is taken out under the lock and cancelled outside it, which keeps foreign code from
// running with the mutex held. A repeated call finds nothing and does nothing.
void RequestConditionalRepeater::cancelPlannedRequest() {
    WorkItemRef planned;
    {
        std::lock_guard lock(mutex_);
        planned = std::move(dispatchTimerWorkItemToRepeat_);
        dispatchTimerWorkItemToRepeat_.reset();
    }
    if (planned) planned->cancel();
}

void RequestConditionalRepeater::planRetryRequestIn(double delay, std::function<void()> requestAction) {
    auto item = platform::dispatch::makeWorkItem(std::move(requestAction));
    WorkItemRef replaced;
    {
        std::lock_guard lock(mutex_);
        // The new item is stored before it is queued, so a cancel arriving in between already
        // reaches it.
        replaced = std::exchange(dispatchTimerWorkItemToRepeat_, item);
    }
    if (replaced) replaced->cancel();
    queue_->asyncAfter(delay, item);
}

double RequestConditionalRepeater::applyRuleForResponseError(const BaseResponseError& error) {
    std::lock_guard lock(mutex_);
    switch (error.kind()) {
        case BaseResponseError::Kind::rateLimitError: {
            double asked = error.rateLimitInterval();
            // Not greater than 0 (NaN included): the server gave no usable delay.
            double delay = asked > 0 ? asked : defaultTimeInterval_;
            // Stored as well as returned: after a requested 30 seconds, an ordinary failure next
            // waits 30 and doubles from there.
            timeIntervalToRepeat_ = ConditionalTimeInterval::fixed(delay);
            return delay;
        }
        case BaseResponseError::Kind::noInternetError:
            // The internet kind is what lets reachabilityChangedStatus cut the wait short; a later
            // failure of another kind makes it fixed again.
            timeIntervalToRepeat_ = ConditionalTimeInterval::internetCondition(kNoInternetInterval);
            return kNoInternetInterval;
        default: {
            // The old interval is returned and the doubled one stored: starting at 10 with a
            // maximum of 60, the waits are 10, 20, 40, 60, 60. The maximum limits the stored
            // value, so a rate limit of 100 is still waited once more before dropping to 60.
            double current = timeIntervalToRepeat_.seconds;
            timeIntervalToRepeat_ = ConditionalTimeInterval::fixed(std::min(current * 2, maxAllowedInterval_));
            return current;
        }
    }
}

void RequestConditionalRepeater::addObservers() {
    if (!reachabilityMonitor_) return;
    std::weak_ptr<RequestConditionalRepeater> weakSelf = weak_from_this();
    reachabilityMonitor_->addObserver([weakSelf](NetworkStatus status) {
        auto self = weakSelf.lock();
        if (!self) return NetworkObserverAction::cancel;
        // Captures the weak pointer again, so a queued status change does not keep the repeater
        // alive.
        self->queue_->async([weakSelf, status] {
            if (auto repeater = weakSelf.lock()) repeater->reachabilityChangedStatus(status);
        });
        return NetworkObserverAction::proceed;
    });
}

void RequestConditionalRepeater::reachabilityChangedStatus(NetworkStatus status) {
    bool reachable = status == NetworkStatus::reachableViaEthernetOrWiFi || status == NetworkStatus::reachableViaCellular;
    if (!reachable) return;
    WorkItemRef planned;
    {
        std::lock_guard lock(mutex_);
        if (timeIntervalToRepeat_.kind != ConditionalTimeInterval::Kind::internetCondition) return;
        // Copied, not moved out, so the action can still find and cancel its own timed run. The
        // mutex is not recursive, so performing under it would deadlock if the action planned or
        // cancelled here.
        planned = dispatchTimerWorkItemToRepeat_;
    }
    // Performed now, without the lock; its timed run stays planned unless the action cancels it.
    if (planned) planned->perform();
}

}  // namespace tresk
