#pragma once
// The base of the facade suites: a reachable network, the loopback collector checking uploads
// with `signingKey()`, and a way to let the analytics queue and the main thread run dry.
#include <memory>
#include <string>

#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/ReachabilitySource.hpp"
#include "support/Collector.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Core/Dispatcher.hpp"

namespace ovtest {

class FacadeFixture : public PlatformFixture {
protected:
    /// The "KEY:PUBLIC_ID" text the collector verifies signatures with.
    virtual std::string signingKey() const = 0;

    void SetUp() override {
        PlatformFixture::SetUp();
        installReachableNetwork();
        Collector::Options options;
        options.signingKey = signingKey();
        std::string failure;
        collector = Collector::start(options, &failure);
        ASSERT_TRUE(collector) << failure;
    }
    void TearDown() override {
        settle();
        collector.reset();
        PlatformFixture::TearDown();
    }

    /// A fake network that is up (again after a relaunch, which resets the platform).
    static void installReachableNetwork() {
        auto source = std::make_shared<platform::network::FakeReachabilitySource>();
        source->setFlags(platform::network::reachability::kReachable);
        platform::network::ReachabilitySource::install(source);
    }

    /// Lets the analytics queue and the main thread run dry (the first session hands work from
    /// one to the other and back).
    void settle() {
        for (int i = 0; i < 3; ++i) {
            drainAnalytics();
            drainMain();
        }
    }
    static void drainAnalytics() { drain(tresk::NamedQueues::analytics()); }

    std::unique_ptr<Collector> collector;
};

}  // namespace ovtest
