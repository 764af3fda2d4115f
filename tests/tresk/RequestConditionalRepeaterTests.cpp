// The retry scheduler: one planned action at a time, the interval rules, and a returning
// network cutting a no-internet wait short.
#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <mutex>
#include <vector>

#include "support/PlatformFixture.hpp"
#include "tresk/Main/AnalyticsSenders/RequestConditionalRepeater.hpp"

using namespace tresk;

namespace {

/// Stands in for the network status monitor: keeps the observers and delivers what the test says.
class ScriptedNetwork final : public NetworkObserving {
public:
    // The polled status stays at undetermined whatever deliver sends, so a test's status reaches
    // the repeater through its observer callback alone.
    NetworkStatus networkStatus() override { return NetworkStatus::undetermined; }
    void addObserver(NetworkObserver observer) override {
        std::lock_guard lock(mutex_);
        observers_.push_back(std::move(observer));
    }
    /// Calls every observer, keeping those that answer proceed; returns how many were kept.
    std::size_t deliver(NetworkStatus status) {
        // The list is taken out under the lock and the observers are called without it. The mutex
        // is not recursive, so an observer that calls addObserver from its callback would
        // otherwise deadlock.
        std::vector<NetworkObserver> current;
        {
            std::lock_guard lock(mutex_);
            current.swap(observers_);
        }
        std::vector<NetworkObserver> kept;
        for (auto& observer : current) {
            if (observer(status) == NetworkObserverAction::proceed) kept.push_back(std::move(observer));
        }
        std::lock_guard lock(mutex_);
        // Kept observers go back in front of those added during the calls, which preserves the
        // order of registration. The returned count covers the kept ones only, not the newly
        // added.
        observers_.insert(observers_.begin(), kept.begin(), kept.end());
        return kept.size();
    }

private:
    std::mutex mutex_;
    std::vector<NetworkObserver> observers_;
};

// Gives each test its own queue, dispatcher and scripted network. Time is the platform fixture's
// manual clock, so a planned delay passes only when a test advances it.
class RequestConditionalRepeaterTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        queue = platform::dispatch::DispatchQueue::make("repeater-test");
        dispatcher = std::make_shared<Dispatcher>(queue);
        network = std::make_shared<ScriptedNetwork>();
    }
    // Repeaters made in one test share the network and queue but not their interval state. The
    // defaults, 120 s and at most 360 s, are what the expected delays below rest on.
    std::shared_ptr<RequestConditionalRepeater> make(double defaultInterval = 120, double maxInterval = 360) {
        return RequestConditionalRepeater::make(network, dispatcher, defaultInterval, maxInterval);
    }
    /// Runs on the repeater's queue, as its owners do.
    template <typename F>
    auto onQueue(F&& f) {
        return queue->syncResult(std::forward<F>(f));
    }

    platform::dispatch::QueueRef queue;
    std::shared_ptr<Dispatcher> dispatcher;
    std::shared_ptr<ScriptedNetwork> network;
};

// The ordinary failure of these tests: it names no delay of its own and does not depend on the
// network.
const BaseResponseError kServerError = BaseResponseError::serverStatusCodeError(500);

}  // namespace

TEST_F(RequestConditionalRepeaterTest, IntervalRules) {
    struct Case {
        const char* what;
        double defaultInterval, maxInterval;
        std::vector<BaseResponseError> errors;
        std::vector<double> delays;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A special delay is also kept as the base for what follows: after a rate limit of 42 the next
    // ordinary failure waits 42 once more, and only then come 84 and 168. The same holds for 20,
    // 20, 40 after a lost connection. Doubling is cut at the maximum, so 240 is followed by 360
    // instead of 480, and 8 by 10 instead of 16.
    const std::vector<Case> cases = {
        {"ordinary failures double up to the maximum", 120, 360,
         {kServerError, BaseResponseError::appError(), kServerError, kServerError},
         {120, 240, 360, 360}},
        {"a rate limit waits what the server asked, then doubles from there", 120, 360,
         {BaseResponseError::rateLimitError(42), kServerError, kServerError, kServerError},
         {42, 42, 84, 168}},
        {"a rate limit without a usable delay waits the default", 120, 360,
         {BaseResponseError::rateLimitError(0), BaseResponseError::rateLimitError(-5),
          BaseResponseError::rateLimitError(nan)},
         {120, 120, 120}},
        {"no internet waits 20 s, and the next ordinary failures go on from 20", 120, 360,
         {kServerError, BaseResponseError::noInternetError(), kServerError, kServerError},
         {120, 20, 20, 40}},
        {"the settings request's scheduler", 0.5, 10,
         {kServerError, kServerError, kServerError, kServerError, kServerError, kServerError, kServerError},
         {0.5, 1, 2, 4, 8, 10, 10}},
    };
    for (const auto& c : cases) {
        // Each delay depends on the failures before it, so every case needs a fresh repeater.
        auto repeater = make(c.defaultInterval, c.maxInterval);
        std::vector<double> delays;
        for (const auto& error : c.errors) delays.push_back(repeater->applyRuleForResponseError(error));
        EXPECT_EQ(delays, c.delays) << c.what;
    }

    auto repeater = make();
    repeater->applyRuleForResponseError(BaseResponseError::noInternetError());
    EXPECT_EQ(repeater->timeIntervalToRepeat(), ConditionalTimeInterval::internetCondition(20));
    // Setting a fixed interval discards the 20 s left by the lost connection: the next server
    // error waits 120, as a first failure would.
    repeater->setTimeIntervalToRepeat(ConditionalTimeInterval::fixed(120));
    EXPECT_EQ(repeater->applyRuleForResponseError(kServerError), 120);
}

TEST_F(RequestConditionalRepeaterTest, ANewPlanReplacesThePlannedAction) {
    auto repeater = make();
    std::vector<int> ran;
    onQueue([&] {
        repeater->planRetryRequestIn(10, [&] { ran.push_back(1); });
        repeater->planRetryRequestIn(30, [&] { ran.push_back(2); });
    });
    // At 29 s the first plan's 10 s have long passed, so an empty list proves it was dropped; the
    // second still has one second to go.
    clock().advance(29);
    EXPECT_TRUE(ran.empty());
    clock().advance(1);
    EXPECT_EQ(ran, std::vector<int>{2});
    // It stays recorded as planned after running, until an owner cancels it.
    EXPECT_NE(repeater->dispatchTimerWorkItemToRepeat(), nullptr);
    repeater->cancelPlannedRequest();
    EXPECT_EQ(repeater->dispatchTimerWorkItemToRepeat(), nullptr);
}

TEST_F(RequestConditionalRepeaterTest, ReturningNetworkRunsANoInternetRetryAtOnce) {
    auto repeater = make();
    std::atomic<int> runs{0};
    onQueue([&] {
        // This call does more than compute 20 s: it records the wait as one that depends on the
        // internet, which is what lets a returning network run the action early.
        double delay = repeater->applyRuleForResponseError(BaseResponseError::noInternetError());
        repeater->planRetryRequestIn(delay, [&] { ++runs; });
    });

    for (auto status : {NetworkStatus::notReachable, NetworkStatus::undetermined}) {
        network->deliver(status);
        // The repeater works on its queue, so the queue is emptied before counting; otherwise a
        // wrongly started run could be missed.
        drain(queue);
        EXPECT_EQ(runs, 0);
    }
    network->deliver(NetworkStatus::reachableViaCellular);
    drain(queue);
    EXPECT_EQ(runs, 1);
    // Performing does not cancel the timed run.
    clock().advance(20);
    EXPECT_EQ(runs, 2);
}

TEST_F(RequestConditionalRepeaterTest, ReturningNetworkLeavesAFixedWaitAlone) {
    auto repeater = make();
    std::atomic<int> runs{0};
    onQueue([&] {
        // A server error leaves a fixed interval of 120 s, so the reachable status below must not
        // shorten it.
        double delay = repeater->applyRuleForResponseError(kServerError);
        repeater->planRetryRequestIn(delay, [&] { ++runs; });
    });
    network->deliver(NetworkStatus::reachableViaEthernetOrWiFi);
    drain(queue);
    EXPECT_EQ(runs, 0);
    clock().advance(120);
    EXPECT_EQ(runs, 1);
}

TEST_F(RequestConditionalRepeaterTest, AReleasedRepeaterRunsNothingAndItsObserverLeaves) {
    auto repeater = make();
    std::atomic<int> runs{0};
    onQueue([&] {
        repeater->applyRuleForResponseError(BaseResponseError::noInternetError());
        repeater->planRetryRequestIn(20, [&] { ++runs; });
    });
    // This is the test's only reference. The 0 returned by deliver shows that the observer did not
    // ask to stay once the repeater was gone, and 60 s is well past the planned 20.
    repeater.reset();
    EXPECT_EQ(network->deliver(NetworkStatus::reachableViaEthernetOrWiFi), 0u);
    clock().advance(60);
    drain(queue);
    EXPECT_EQ(runs, 0);
}
