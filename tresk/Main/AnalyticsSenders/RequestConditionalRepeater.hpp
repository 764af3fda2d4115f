#pragma once
// Runs one action after a delay, as a single cancellable work item on the owner's queue, and
// keeps the interval the next retry should wait: a rate limit waits what the server asked, a
// missing network waits 20 s or until the network returns, any other failure waits the current
// interval and doubles it up to a maximum. Planning, the rules and the reachability handling run
// on the owner's queue; the reachability observer only hands over to that queue.
#include <functional>
#include <memory>
#include <mutex>

#include "platform/dispatch/DispatchWorkItem.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Main/AnalyticsSenders/BaseResponseError.hpp"
#include "tresk/Main/AnalyticsSenders/SenderDefaults.hpp"
#include "tresk/Main/Protocols/NetworkObserving.hpp"

namespace tresk {

/// How long the next retry waits, and whether a returning network cuts the wait short.
struct ConditionalTimeInterval {
    enum class Kind { fixed, internetCondition };
    Kind kind = Kind::fixed;
    double seconds = 0;

    static ConditionalTimeInterval fixed(double s) { return {Kind::fixed, s}; }
    static ConditionalTimeInterval internetCondition(double s) { return {Kind::internetCondition, s}; }
    bool operator==(const ConditionalTimeInterval&) const = default;
};

/// Thread: the owner's queue; reads from any. Callback: none. Overlap: no in the library (locked).
class RequestConditionalRepeating {
public:
    virtual ~RequestConditionalRepeating() = default;
    virtual ConditionalTimeInterval timeIntervalToRepeat() const = 0;
    virtual void setTimeIntervalToRepeat(ConditionalTimeInterval interval) = 0;
    /// Replaces any planned action with `requestAction`, run once `delay` seconds from now.
    /// Thread: the owner's queue. Callback: later, on the owner's queue, never inline. Overlap: no (serial).
    virtual void planRetryRequestIn(double delay, std::function<void()> requestAction) = 0;
    /// The delay for the retry now; updates the interval for the retry after it.
    virtual double applyRuleForResponseError(const BaseResponseError& error) = 0;
    /// Cancels and forgets the planned action, if any.
    virtual void cancelPlannedRequest() = 0;
};

class RequestConditionalRepeater final : public RequestConditionalRepeating,
                                         public std::enable_shared_from_this<RequestConditionalRepeater> {
public:
    using ConditionalTimeInterval = tresk::ConditionalTimeInterval;

    static constexpr double kNoInternetInterval = SenderDefaults::kNoInternetWaitSeconds;

    /// Registers a reachability observer when a monitor is given.
    static std::shared_ptr<RequestConditionalRepeater> make(std::shared_ptr<NetworkObserving> reachabilityMonitor,
                                                            std::shared_ptr<DispatchQueueing> queue,
                                                            double defaultTimeInterval, double maxAllowedInterval);
    /// Cancels the planned action.
    ~RequestConditionalRepeater() override;

    ConditionalTimeInterval timeIntervalToRepeat() const override;
    /// Does not touch a planned action.
    void setTimeIntervalToRepeat(ConditionalTimeInterval interval) override;
    void planRetryRequestIn(double delay, std::function<void()> requestAction) override;
    double applyRuleForResponseError(const BaseResponseError& error) override;
    void cancelPlannedRequest() override;

    /// The planned action; it stays set after it has run, until it is cancelled or replaced.
    platform::dispatch::WorkItemRef dispatchTimerWorkItemToRepeat() const;
    double defaultTimeInterval() const { return defaultTimeInterval_; }
    double maxAllowedInterval() const { return maxAllowedInterval_; }

    RequestConditionalRepeater(std::shared_ptr<NetworkObserving> reachabilityMonitor,
                               std::shared_ptr<DispatchQueueing> queue, double defaultTimeInterval,
                               double maxAllowedInterval);

private:
    void addObservers();
    void reachabilityChangedStatus(NetworkStatus status);

    std::shared_ptr<NetworkObserving> reachabilityMonitor_;
    std::shared_ptr<DispatchQueueing> queue_;
    const double maxAllowedInterval_;
    const double defaultTimeInterval_;

    // The owner's queue is the only writer in the library, but tests and owners may read from
    // elsewhere, and the last owner may release the repeater on any thread.
    mutable std::mutex mutex_;
    ConditionalTimeInterval timeIntervalToRepeat_;
    platform::dispatch::WorkItemRef dispatchTimerWorkItemToRepeat_;
};

}  // namespace tresk
