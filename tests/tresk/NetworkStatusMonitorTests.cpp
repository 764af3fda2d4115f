/*
 * Checks how raw reachability flags become a NetworkStatus and how that status travels to
 * observers on the main thread. The fixture installs a fake source, and setFlags changes its flags
 * and then drains the main queue, so what the observers recorded can be compared at once.
 * Observers hear a status only when it differs from the last one delivered, while networkStatus()
 * answers for the flags as they stand. Tests on the shared monitor set the flags to 0 before they
 * create it, which makes the first delivered status known.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/network/FakeReachabilitySource.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/NetworkReachabilityMonitor.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"

using namespace tresk;
using platform::dispatch::DispatchQueue;
using platform::network::FakeReachabilitySource;
namespace rf = platform::network::reachability;

TEST(NetworkStatusFromFlagsTest, FlagTable) {
    // The rows pin the order of the decisions. Without kReachable nothing else counts, so kIsWWAN
    // alone is notReachable. A required connection blocks unless it can come up by itself, on
    // traffic or on demand, with no intervention. Intervention matters only when a connection is
    // required, as the row without kConnectionRequired shows. kIsWWAN then merely picks cellular
    // over Ethernet or WiFi.
    struct Case {
        platform::network::ReachabilityFlags flags;
        NetworkStatus expected;
    } cases[] = {
        {0, NetworkStatus::notReachable},
        {rf::kIsWWAN, NetworkStatus::notReachable},
        {rf::kReachable, NetworkStatus::reachableViaEthernetOrWiFi},
        {rf::kReachable | rf::kIsWWAN, NetworkStatus::reachableViaCellular},
        {rf::kReachable | rf::kConnectionRequired, NetworkStatus::notReachable},
        {rf::kReachable | rf::kConnectionRequired | rf::kConnectionOnTraffic, NetworkStatus::reachableViaEthernetOrWiFi},
        {rf::kReachable | rf::kConnectionRequired | rf::kConnectionOnDemand, NetworkStatus::reachableViaEthernetOrWiFi},
        {rf::kReachable | rf::kConnectionRequired | rf::kConnectionOnTraffic | rf::kInterventionRequired,
         NetworkStatus::notReachable},
        {rf::kReachable | rf::kConnectionOnTraffic | rf::kInterventionRequired, NetworkStatus::reachableViaEthernetOrWiFi},
        {rf::kReachable | rf::kConnectionRequired | rf::kConnectionOnDemand | rf::kIsWWAN, NetworkStatus::reachableViaCellular},
    };
    for (const auto& c : cases) EXPECT_EQ(networkStatusFromFlags(c.flags), c.expected) << "flags " << c.flags;
}

namespace {

class NetworkStatusMonitorTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        // The fake has to be in place before a test body asks for the shared monitor, or the flags
        // set on it would not be the ones the monitor reads.
        platform::network::ReachabilitySource::install(fake);
    }
    /// Changes the flags and waits until the main queue has delivered what follows.
    void setFlags(std::optional<platform::network::ReachabilityFlags> flags) {
        fake->setFlags(flags);
        drainMain();
    }
    std::shared_ptr<FakeReachabilitySource> fake = std::make_shared<FakeReachabilitySource>();
};

/// Records on the main thread what an observer heard, and answers as told.
struct Recorder {
    std::vector<NetworkStatus> heard;
    // One call off the main thread turns this false for good. It is also true when nothing was
    // heard, so it proves something only together with a check of heard.
    bool allOnMain = true;
    NetworkObserver observer(NetworkObserverAction answer = NetworkObserverAction::proceed) {
        // The closure keeps a bare pointer to this Recorder, so the Recorder must outlive the last
        // delivery to its observer.
        return [this, answer](NetworkStatus s) {
            allOnMain = allOnMain && DispatchQueue::isMainThread();
            heard.push_back(s);
            return answer;
        };
    }
};

}  // namespace

TEST_F(NetworkStatusMonitorTest, FirstStatusComesAsynchronouslyThenOnlyChanges) {
    fake->setFlags(0);
    Recorder early;
    std::shared_ptr<NetworkStatusMonitor> monitor;
    // Creation and registration share one main-thread block, so the main queue cannot deliver the
    // first status between them and the empty check is not a race.
    onMain([&] {
        monitor = NetworkStatusMonitor::shared();
        monitor->addObserver(early.observer());
        // Registered on the main thread right after creation: the first status has not run yet.
        EXPECT_TRUE(early.heard.empty());
    });
    drainMain();
    EXPECT_EQ(early.heard, std::vector<NetworkStatus>{NetworkStatus::notReachable});
    EXPECT_EQ(monitor->networkStatus(), NetworkStatus::notReachable);

    Recorder late;  // registered while offline: hears nothing until the status changes
    monitor->addObserver(late.observer());
    setFlags(0);
    setFlags(std::nullopt);  // unreadable: no delivery, and the query says undetermined
    EXPECT_EQ(monitor->networkStatus(), NetworkStatus::undetermined);
    setFlags(0);
    EXPECT_TRUE(late.heard.empty());

    // Three changes of flags give two deliveries: WiFi, then nothing for the extra
    // kConnectionOnTraffic, then cellular. The early observer also had the initial notReachable,
    // which makes its total 3.
    setFlags(rf::kReachable);
    setFlags(rf::kReachable | rf::kConnectionOnTraffic);  // other flags, same status
    setFlags(rf::kReachable | rf::kIsWWAN);
    EXPECT_EQ(late.heard, (std::vector<NetworkStatus>{NetworkStatus::reachableViaEthernetOrWiFi, NetworkStatus::reachableViaCellular}));
    EXPECT_EQ(early.heard.size(), 3u);
    EXPECT_TRUE(early.allOnMain && late.allOnMain);
    EXPECT_EQ(NetworkStatusMonitor::shared(), monitor);
}

TEST_F(NetworkStatusMonitorTest, ObserversThatCancelAreDroppedAndTheOthersKeepTheirOrder) {
    fake->setFlags(0);
    std::vector<std::string> calls;
    auto observer = [&](std::string name, NetworkObserverAction answer) {
        return [&calls, name, answer](NetworkStatus) {
            calls.push_back(name);
            return answer;
        };
    };
    onMain([&] {  // registered before the first status is delivered
        auto monitor = NetworkStatusMonitor::shared();
        monitor->addObserver(observer("first", NetworkObserverAction::proceed));
        monitor->addObserver(observer("second", NetworkObserverAction::cancel));
        monitor->addObserver(observer("third", NetworkObserverAction::proceed));
    });
    drainMain();
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second", "third"}));

    // Clearing the log separates the rounds: the second observer was still called in the first
    // one, since its cancel takes effect only after its own call.
    calls.clear();
    setFlags(rf::kReachable);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "third"}));
}

TEST_F(NetworkStatusMonitorTest, AnObserverMayRegisterAnotherFromInsideItsCall) {
    fake->setFlags(0);
    auto monitor = NetworkStatusMonitor::shared();
    drainMain();
    std::vector<std::string> calls;
    monitor->addObserver([&](NetworkStatus) {
        calls.push_back("outer");
        // The inner observer is added while a delivery is under way. It must not hear the status
        // being delivered, only the next one, so the log grows from outer alone to outer, inner.
        monitor->addObserver([&](NetworkStatus) {
            calls.push_back("inner");
            return NetworkObserverAction::proceed;
        });
        return NetworkObserverAction::cancel;  // its removal must keep the one it added
    });
    setFlags(rf::kReachable);
    EXPECT_EQ(calls, std::vector<std::string>{"outer"});
    setFlags(0);
    EXPECT_EQ(calls, (std::vector<std::string>{"outer", "inner"}));
}

TEST_F(NetworkStatusMonitorTest, AnObserverWhoseOwnerIsGoneAnswersCancelOnceAndIsNeverCalledAgain) {
    fake->setFlags(0);
    auto monitor = NetworkStatusMonitor::shared();
    drainMain();
    auto owner = std::make_shared<int>(0);
    int calls = 0;
    // The weak pointer lets the observer notice that its owner has gone without keeping it alive.
    // The first change after the reset is still delivered and answered with cancel, and the second
    // finds no observer, so the count stays at 1.
    monitor->addObserver([&calls, weak = std::weak_ptr<int>(owner)](NetworkStatus) {
        ++calls;
        return weak.lock() ? NetworkObserverAction::proceed : NetworkObserverAction::cancel;
    });
    owner.reset();
    setFlags(rf::kReachable);
    setFlags(0);
    EXPECT_EQ(calls, 1);
}

TEST_F(NetworkStatusMonitorTest, WithoutAReachabilityMonitorNothingIsEverDelivered) {
    // Built directly instead of through shared(), so that it can be given no reachability monitor.
    // Even a change of flags on the installed fake then leaves the status undetermined.
    auto monitor = std::make_shared<NetworkStatusMonitor>(nullptr);
    monitor->setup();
    int calls = 0;
    monitor->addObserver([&](NetworkStatus) {
        ++calls;
        return NetworkObserverAction::proceed;
    });
    setFlags(rf::kReachable);
    EXPECT_EQ(monitor->networkStatus(), NetworkStatus::undetermined);
    EXPECT_EQ(calls, 0);
}
