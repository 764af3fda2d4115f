/*
 * Checks how the resolver turns a network status and the modem's radio data into a type name, and
 * when it reports that name to its callback. One test drives the real monitor chain from a fake
 * reachability source, changing flags and draining the main queue. Others use a hand-driven
 * monitor that calls its observers on the test's thread. With a monitor present, the type is
 * resolved and reported once during construction, so the modem and status must be set before the
 * resolver is made.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/Reachability.hpp"
#include "platform/telephony/CTRadioAccessTechnology.hpp"
#include "platform/telephony/TelephonyDriver.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/NetworkReachabilityMonitor.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"
#include "tresk/Main/OVNetworkTypeResolver.hpp"
#include "tresk/Main/TelephonyRadioInfoProvider.hpp"

using namespace tresk;
using platform::dispatch::DispatchQueue;
using platform::telephony::CTCarrier;
using platform::telephony::TelephonyDriver;
namespace reach = platform::network::reachability;

namespace {

/// A monitor whose status the test sets and delivers by hand, on the test's thread.
class ScriptedMonitor final : public NetworkObserving {
public:
    // Unless a test changes it, the first type a resolver reports is therefore "NO_INTERNET".
    NetworkStatus status = NetworkStatus::notReachable;
    NetworkStatus networkStatus() override { return status; }
    // Only stores the observer and does not call it, so a report made during construction comes
    // from the resolver reading the status itself.
    void addObserver(NetworkObserver observer) override { observers.push_back(std::move(observer)); }
    void deliver(NetworkStatus s) {
        // Set before the observers run, so one that asks for the status again gets the new value.
        status = s;
        // Calls each observer once and removes those that answer cancel. An observer must not add
        // another from inside this call, as that would change the vector while it is being walked.
        std::erase_if(observers, [s](auto& observer) { return observer(s) == NetworkObserverAction::cancel; });
    }
    std::vector<NetworkObserver> observers;
};

class OVNetworkTypeResolverTest : public ovtest::PlatformFixture {
protected:
    // The callback appends to the fixture's list, which grows across resolvers until a test clears
    // it.
    std::shared_ptr<OVNetworkTypeResolver> make(std::shared_ptr<NetworkObserving> monitor) {
        return OVNetworkTypeResolver::make([this](const std::string& type) { reported.push_back(type); },
                                           std::make_shared<TelephonyRadioInfoProvider>(), std::move(monitor));
    }
    std::vector<std::string> reported;
};

}  // namespace

TEST_F(OVNetworkTypeResolverTest, FollowsTheReachabilitySourceThroughItsChanges) {
    TelephonyDriver::setModem({{{{"data", platform::telephony::CTRadioAccessTechnologyLTE}}}, std::nullopt, "data"});
    auto source = std::make_shared<platform::network::FakeReachabilitySource>();
    source->setFlags(reach::kReachable);
    auto monitor = std::make_shared<NetworkStatusMonitor>(std::make_shared<NetworkReachabilityMonitor>(
        std::make_shared<platform::network::Reachability>(source)));
    // Drained right after setup, so work already queued on the main queue does not show up as an
    // extra change later.
    monitor->setup();
    drainMain();

    bool changesOnMain = true;
    auto resolver = OVNetworkTypeResolver::make(
        [&](const std::string& type) {
            // The first report is made by the constructor on the calling thread, so only later
            // ones are checked for the main queue.
            if (!reported.empty()) changesOnMain = changesOnMain && DispatchQueue::isMainThread();
            reported.push_back(type);
        },
        std::make_shared<TelephonyRadioInfoProvider>(), monitor);
    // Resolved during construction, on this thread.
    EXPECT_EQ(resolver->networkType(), "WIFI");
    EXPECT_EQ(reported, std::vector<std::string>{"WIFI"});

    // No flags gives "NO_INTERNET", reachable with the cellular flag gives the radio technology,
    // and reachable alone gives "WIFI". Draining after each change delivers them one at a time.
    for (auto flags : {platform::network::ReachabilityFlags{0}, reach::kReachable | reach::kIsWWAN, reach::kReachable}) {
        source->setFlags(flags);
        drainMain();
    }
    // Emptied before going back to cellular, so there is no technology to name and the generic
    // "MOBILE_UNKNOWN" is reported.
    TelephonyDriver::setModem({});
    source->setFlags(reach::kReachable | reach::kIsWWAN);
    drainMain();

    EXPECT_EQ(reported, (std::vector<std::string>{"WIFI", "NO_INTERNET", "CTRadioAccessTechnologyLTE", "WIFI",
                                                  "MOBILE_UNKNOWN"}));
    EXPECT_EQ(resolver->networkType(), "MOBILE_UNKNOWN");
    EXPECT_TRUE(changesOnMain);
}

TEST_F(OVNetworkTypeResolverTest, UnreadableFlagsGiveUnknown) {
    auto source = std::make_shared<platform::network::FakeReachabilitySource>();  // no flags yet
    auto monitor = std::make_shared<NetworkStatusMonitor>(std::make_shared<NetworkReachabilityMonitor>(
        std::make_shared<platform::network::Reachability>(source)));
    auto resolver = make(monitor);
    EXPECT_EQ(resolver->networkType(), "UNKNOWN");
    EXPECT_EQ(reported, std::vector<std::string>{"UNKNOWN"});
}

// Without a monitor the type is absent, not "UNKNOWN", and the callback stays silent; the operator
// comes from the telephony side alone.
TEST_F(OVNetworkTypeResolverTest, WithoutAMonitorThereIsNoTypeButTheOperatorIsKnown) {
    TelephonyDriver::setModem({std::nullopt, {{{"data", CTCarrier{"262", "01"}}}}, "data"});
    auto resolver = make(nullptr);
    EXPECT_EQ(resolver->networkType(), std::nullopt);
    EXPECT_TRUE(reported.empty());
    // The two carrier parts are joined as text, "262" and "01" to "26201", which keeps the leading
    // zero.
    EXPECT_EQ(resolver->networkProvider(), "26201");
    EXPECT_EQ(resolver->telephonyInfo()->defaultCarrier(), "26201");
}

TEST_F(OVNetworkTypeResolverTest, TypeByStatusAndRadio) {
    using Technologies = std::map<std::string, std::string>;
    // The modem is given as technologies by service, carriers, and the service used for data. If a
    // data service is named, its entry is used even when empty, so "d" gives "" although "e" has
    // "T1". Otherwise the first non-empty entry wins, sorted without regard to case: "A" is empty,
    // so "b" gives "T1", where plain byte order would reach "C" and "T2".
    struct Case {
        const char* name;
        NetworkStatus status;
        TelephonyDriver::Modem modem;
        std::string expected;
    } cases[] = {
        {"wifi whatever the radio", NetworkStatus::reachableViaEthernetOrWiFi, {Technologies{{"d", "T1"}}, {}, "d"}, "WIFI"},
        {"offline", NetworkStatus::notReachable, {Technologies{{"d", "T1"}}, {}, "d"}, "NO_INTERNET"},
        {"undetermined", NetworkStatus::undetermined, {}, "UNKNOWN"},
        {"cellular, data service", NetworkStatus::reachableViaCellular, {Technologies{{"a", "T0"}, {"d", "T1"}}, {}, "d"}, "T1"},
        {"cellular, first by name", NetworkStatus::reachableViaCellular,
         {Technologies{{"A", ""}, {"b", "T1"}, {"C", "T2"}}, {}, std::nullopt}, "T1"},
        {"cellular, empty data entry", NetworkStatus::reachableViaCellular, {Technologies{{"d", ""}, {"e", "T1"}}, {}, "d"}, ""},
        {"cellular, no radio", NetworkStatus::reachableViaCellular, {}, "MOBILE_UNKNOWN"},
    };
    for (const auto& c : cases) {
        TelephonyDriver::setModem(c.modem);
        auto monitor = std::make_shared<ScriptedMonitor>();
        monitor->status = c.status;
        // Must come before the resolver is made, because making it already reports the first type.
        reported.clear();
        auto resolver = make(monitor);
        EXPECT_EQ(resolver->networkType(), c.expected) << c.name;
        EXPECT_EQ(reported, std::vector<std::string>{c.expected}) << c.name;
    }
}

TEST_F(OVNetworkTypeResolverTest, EveryDeliveryCallsTheBlockAndAGoneResolverUnregisters) {
    auto monitor = std::make_shared<ScriptedMonitor>();
    auto resolver = make(monitor);
    monitor->deliver(NetworkStatus::reachableViaEthernetOrWiFi);
    monitor->deliver(NetworkStatus::reachableViaEthernetOrWiFi);
    // Repeated deliveries of the same status are not merged, so "WIFI" appears twice after the
    // initial "NO_INTERNET".
    EXPECT_EQ(reported, (std::vector<std::string>{"NO_INTERNET", "WIFI", "WIFI"}));

    std::vector<std::string> replaced;
    // Replaces the callback without calling it; the new one hears only of the delivery that
    // follows.
    resolver->setNetworkTypeChangedBlock([&](const std::string& type) { replaced.push_back(type); });
    monitor->deliver(NetworkStatus::notReachable);
    EXPECT_EQ(replaced, std::vector<std::string>{"NO_INTERNET"});

    // The registered observer does not keep the resolver alive. It stays in the list until the
    // next delivery, when it finds the resolver gone and answers cancel.
    resolver.reset();
    ASSERT_EQ(monitor->observers.size(), 1u);
    monitor->deliver(NetworkStatus::reachableViaEthernetOrWiFi);
    EXPECT_TRUE(monitor->observers.empty());
    // Still the three from before the callback was replaced, so neither later delivery reached the
    // first callback.
    EXPECT_EQ(reported.size(), 3u);
}
