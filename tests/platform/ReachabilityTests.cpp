/*
 * Checks how network state becomes reachability flags and how changes to them reach a listener.
 * The rules for routes and links are tested on plain data, the listener on sources the test
 * controls, and the kernel source first against the machine's routing table and then in a network
 * namespace whose links the test creates and takes down. Tests that need a netlink socket or a
 * namespace are skipped where the machine does not provide one. Listeners report changes only, so
 * expectations hold the transitions and not the starting value.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/LinuxReachabilitySource.hpp"
#include "platform/network/Reachability.hpp"
#include "support/PlatformFixture.hpp"

using namespace platform::network;
using platform::dispatch::DispatchQueue;
namespace rf = platform::network::reachability;

namespace {

sockaddr_in zeroAddress() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    return a;
}

class ReachabilityTest : public ovtest::PlatformFixture {};

}  // namespace

TEST(LinuxReachabilityFlagsTest, DefaultRoutesAndLinksGiveFlags) {
    using Route = LinuxReachabilitySource::DefaultRoute;
    using Link = LinuxReachabilitySource::Link;
    // Keyed by interface index, which the routes below refer to. The two booleans are
    // administratively up and has carrier. eth0 and wwan0 differ only in name, so the name makes
    // wwan0 cellular; "modem" has no such name and is recognised by its type number.
    const std::map<int, Link> links{
        {2, {"eth0", true, true, 1}},      {3, {"wwan0", true, true, 1}}, {4, {"eth1", true, false, 1}},
        {5, {"eth2", false, false, 1}},    {6, {"modem", true, true, 519}},
    };
    struct Case {
        const char* what;
        // A route is written as link index, metric and whether its next hop is down.
        std::vector<Route> routes;
        ReachabilityFlags expected;
    } cases[] = {
        {"no default route", {}, 0},
        {"through an Ethernet link", {{2, 0, false}}, rf::kReachable},
        {"through a cellular-named link", {{3, 0, false}}, rf::kReachable | rf::kIsWWAN},
        {"through a raw-IP modem", {{6, 0, false}}, rf::kReachable | rf::kIsWWAN},
        {"link without carrier", {{4, 0, false}}, 0},
        {"link administratively down", {{5, 0, false}}, 0},
        {"next hop marked down", {{2, 0, true}}, 0},
        {"unknown link", {{9, 0, false}}, 0},
        {"lowest metric wins", {{3, 100, false}, {2, 50, false}}, rf::kReachable},
        {"lowest metric wins, cellular", {{2, 600, false}, {3, 100, false}}, rf::kReachable | rf::kIsWWAN},
        {"a dead preferred route falls back", {{4, 0, false}, {3, 200, false}}, rf::kReachable | rf::kIsWWAN},
    };
    // In the last case the route over link 4 has the better metric, 0 against 200, but the link
    // has no carrier. It drops out and wwan0 decides the flags.
    for (const auto& c : cases) EXPECT_EQ(LinuxReachabilitySource::flagsFor(c.routes, links), c.expected) << c.what;
}

TEST_F(ReachabilityTest, OnlyTheZeroAddressIsSupported) {
    auto fake = std::make_shared<FakeReachabilitySource>();
    EXPECT_NE(Reachability::makeWithAddress(zeroAddress(), fake), nullptr);
    auto other = zeroAddress();
    other.sin_addr.s_addr = htonl(0x7f000001);
    EXPECT_EQ(Reachability::makeWithAddress(other, fake), nullptr);
    // Here the address is zero and the family alone is wrong, so each half of the condition is
    // tested by itself.
    auto wrongFamily = zeroAddress();
    wrongFamily.sin_family = AF_INET6;
    EXPECT_EQ(Reachability::makeWithAddress(wrongFamily, fake), nullptr);
}

TEST_F(ReachabilityTest, CallsBackOnTheQueueOnlyWhenTheFlagsChange) {
    auto fake = std::make_shared<FakeReachabilitySource>();
    // Must come before makeWithAddress below, which is given no source and takes the installed
    // one.
    ReachabilitySource::install(fake);
    fake->setFlags(rf::kReachable);
    auto reachability = Reachability::makeWithAddress(zeroAddress());
    ASSERT_NE(reachability, nullptr);
    EXPECT_EQ(reachability->flags(), rf::kReachable);

    std::vector<ReachabilityFlags> seen;
    std::atomic<bool> offMain{false};
    ASSERT_TRUE(reachability->startListening(DispatchQueue::main(), [&](ReachabilityFlags f) {
        if (!DispatchQueue::isMainThread()) offMain = true;
        seen.push_back(f);
    }));
    fake->setFlags(rf::kReachable);              // same as at start: nothing
    fake->setFlags(0);                           // change
    fake->setFlags(std::nullopt);                // unreadable: nothing
    fake->setFlags(0);                           // same as last seen: nothing
    fake->setFlags(rf::kReachable | rf::kIsWWAN);  // change
    // All five settings precede this one drain, so the two entries show that changes are delivered
    // one by one, not merged into the latest state.
    drainMain();
    EXPECT_EQ(seen, (std::vector<ReachabilityFlags>{0, rf::kReachable | rf::kIsWWAN}));
    EXPECT_FALSE(offMain);

    reachability->stopListening();
    // This differs from the last reported flags and would be a change, so the silence is due to
    // stopListening.
    fake->setFlags(rf::kReachable);
    drainMain();
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(ReachabilityTest, KernelSourceAgreesWithTheRoutingTable) {
    auto source = LinuxReachabilitySource::make();
    if (!source) GTEST_SKIP() << "no routing netlink socket here";
    // An independent reading: a default route that is up, from the kernel's text table.
    bool defaultRoute = false;
    std::ifstream table("/proc/net/route");
    std::string line;
    // The first line holds the column headings.
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags;
        fields >> iface >> destination >> gateway >> flags;
        // Destination 00000000 is the default route. The flags are hexadecimal text and bit 1
        // means the route is up: "0003" & 1 is 1.
        if (destination == "00000000" && (std::stoul(flags, nullptr, 16) & 1)) defaultRoute = true;
    }
    auto flags = source->currentFlags();
    ASSERT_TRUE(flags.has_value());
    EXPECT_EQ((*flags & rf::kReachable) != 0, defaultRoute);
}

namespace {

/// A network namespace of this test's own, removed again at the end.
class NetworkNamespace {
public:
    NetworkNamespace() : name_("ovtest-reach-" + std::to_string(::getpid())) {
        // The process id keeps test processes running side by side apart. A run that ended without
        // its destructor may have left a namespace of the same name, so it is deleted first;
        // usually there is none, and the result is ignored.
        std::system(("ip netns del " + name_ + " 2>/dev/null").c_str());
        created_ = std::system(("ip netns add " + name_ + " 2>/dev/null").c_str()) == 0;
    }
    ~NetworkNamespace() {
        // Deletes only what this object created, so a failed creation leaves nothing to undo.
        if (created_) std::system(("ip netns del " + name_).c_str());
    }
    bool created() const { return created_; }
    std::string path() const { return "/var/run/netns/" + name_; }
    /// Runs `ip -n NAME <args>`; true on success.
    bool ip(const std::string& args) const { return std::system(("ip -n " + name_ + " " + args).c_str()) == 0; }
    /// A link with carrier once up: a dummy where the kernel has them, else one end of a veth
    /// pair whose other end stays in the namespace too.
    bool addLink(const std::string& link) const {
        if (ip("link add " + link + " type dummy 2>/dev/null")) return true;
        // A veth end has carrier only while its peer is up, so the peer, "d0p" for "d0", is raised
        // here and the caller raises the link itself.
        return ip("link add " + link + " type veth peer name " + link + "p") && ip("link set " + link + "p up");
    }

private:
    std::string name_;
    bool created_ = false;
};

}  // namespace

// Links that stay inside the namespace: nothing is sent anywhere, and there is no way out.
TEST_F(ReachabilityTest, KernelSourceFollowsLinksAndRoutesInANamespace) {
    NetworkNamespace ns;
    if (!ns.created()) GTEST_SKIP() << "this machine does not allow network namespaces";
    auto source = LinuxReachabilitySource::makeInNamespace(ns.path());
    if (!source) GTEST_SKIP() << "cannot enter the namespace";
    // A new namespace has no default route, which reads as 0 and not as an empty optional. It is
    // also the listener's starting point.
    EXPECT_EQ(source->currentFlags(), ReachabilityFlags{0});

    auto reachability = Reachability::makeWithAddress(zeroAddress(), source);
    ASSERT_NE(reachability, nullptr);
    // The handler appends while the waiting test reads, so both go through this lock, and seenNow
    // hands out a copy.
    std::mutex mutex;
    std::vector<ReachabilityFlags> seen;
    reachability->startListening(DispatchQueue::main(), [&](ReachabilityFlags f) {
        std::lock_guard lock(mutex);
        seen.push_back(f);
    });
    auto seenNow = [&] {
        std::lock_guard lock(mutex);
        return seen;
    };

    ASSERT_TRUE(ns.addLink("d0"));
    ASSERT_TRUE(ns.ip("link set d0 up"));
    ASSERT_TRUE(ns.ip("addr add 10.213.0.1/24 dev d0"));
    ASSERT_TRUE(ns.ip("route add default via 10.213.0.254 dev d0"));
    // back() on an empty vector is undefined, hence the empty() check first. The later waits can
    // do without it, as something has been seen by then.
    ASSERT_TRUE(waitUntil([&] { return !seenNow().empty() && seenNow().back() == rf::kReachable; }));
    EXPECT_EQ(source->currentFlags(), rf::kReachable);

    ASSERT_TRUE(ns.ip("link set d0 down"));  // the kernel drops the routes through it
    ASSERT_TRUE(waitUntil([&] { return seenNow().back() == 0; }));

    // d0 is down and its route gone, so this link alone decides the flags, and its name adds
    // kIsWWAN.
    ASSERT_TRUE(ns.addLink("wwan0"));
    ASSERT_TRUE(ns.ip("link set wwan0 up"));
    ASSERT_TRUE(ns.ip("addr add 10.214.0.1/24 dev wwan0"));
    ASSERT_TRUE(ns.ip("route add default via 10.214.0.254 dev wwan0"));
    ASSERT_TRUE(waitUntil([&] { return seenNow().back() == (rf::kReachable | rf::kIsWWAN); }));

    // Changes only: no two neighbours alike.
    auto all = seenNow();
    // States in between may be reported while the commands run, so the test compares neighbours
    // instead of expecting one exact list.
    for (std::size_t i = 1; i < all.size(); ++i) EXPECT_NE(all[i], all[i - 1]);
    reachability->stopListening();
}

TEST_F(ReachabilityTest, AChangeWhileTheListenerSubscribesIsReported) {
    // The flags change after the listener's first reading, before its handler is registered:
    // the source's own notice of it reaches nobody.
    class ChangesWhileSubscribing final : public ReachabilitySource {
    public:
        std::optional<ReachabilityFlags> currentFlags() override { return flags.load(); }
        std::atomic<ReachabilityFlags> flags{0};

    protected:
        // Starting to watch is part of subscribing, so the change lands exactly in the gap, and no
        // notice is sent. Only a reading taken after this point can reveal it.
        void startWatching() override { flags = rf::kReachable; }
    };
    auto source = std::make_shared<ChangesWhileSubscribing>();
    auto reachability = Reachability::makeWithAddress(zeroAddress(), source);
    ASSERT_NE(reachability, nullptr);
    std::vector<ReachabilityFlags> seen;
    ASSERT_TRUE(reachability->startListening(DispatchQueue::main(), [&](ReachabilityFlags f) { seen.push_back(f); }));
    drainMain();
    // Exactly one entry: the change is neither lost nor reported twice.
    EXPECT_EQ(seen, (std::vector<ReachabilityFlags>{rf::kReachable}));
}
