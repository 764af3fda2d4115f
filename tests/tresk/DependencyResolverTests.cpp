/*
 * Exercises the shared container that hands out components by type, through direct resolve calls
 * and through owners with an injected member. The tests cover which registration an owner gets,
 * lookups from two threads, failed lookups and their log entries, and the destruction of
 * components that the container drops. The container is one shared instance, so each test
 * registers what it needs before it resolves.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "platform/oslog/SystemLog.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"

using namespace tresk;

namespace {
struct EnvironmentVariables {
    virtual ~EnvironmentVariables() = default;
    virtual std::string name() const = 0;
};
struct Env final : EnvironmentVariables {
    explicit Env(std::string n) : n_(std::move(n)) {}
    std::string name() const override { return n_; }
    std::string n_;
};
// The member is looked up while an Owner is being built, so the place where an Owner is declared
// decides which registration it gets.
struct Owner {
    Injected<EnvironmentVariables> environment;
};
namespace other {
// Shares its unqualified name with the interface above but is a distinct C++ type.
struct EnvironmentVariables {};
}  // namespace other
// A component whose teardown asks the container for another one.
struct Teardown {
    virtual ~Teardown() = default;
};
struct ResolvingTeardown final : Teardown {
    // Building an Owner calls back into the container from inside a destructor.
    ~ResolvingTeardown() override { Owner last; }
};
}  // namespace

class DependencyResolverTest : public ovtest::PlatformFixture {};

TEST_F(DependencyResolverTest, LaterRegistrationServesOnlyLaterOwners) {
    auto& resolver = DependencyResolver::shared();
    resolver.registerComponent<EnvironmentVariables>(std::make_shared<Env>("first"));
    Owner before;
    resolver.registerComponent<EnvironmentVariables>(std::make_shared<Env>("second"));
    Owner after;
    // Read only after the second registration, so "first" shows that the owner kept what it
    // resolved at construction.
    EXPECT_EQ(before.environment->name(), "first");
    EXPECT_EQ(after.environment->name(), "second");
}

TEST_F(DependencyResolverTest, ConcurrentResolutionSeesTheComponent) {
    auto env = std::make_shared<Env>("shared");
    DependencyResolver::shared().registerComponent<EnvironmentVariables>(env);
    std::shared_ptr<EnvironmentVariables> a, b;
    std::thread t1([&] { a = DependencyResolver::shared().resolve<EnvironmentVariables>(); });
    std::thread t2([&] { b = DependencyResolver::shared().resolve<EnvironmentVariables>(); });
    t1.join();
    t2.join();
    EXPECT_EQ(a, env);
    EXPECT_EQ(b, env);
}

TEST_F(DependencyResolverTest, MissingOrMismatchedComponentIsADefinedFailure) {
    auto recorder = std::make_shared<platform::oslog::RecordingLogBackend>();
    // The recorder and the logging type have to be in place before the first failed lookup, or the
    // entries checked below would not be captured.
    platform::oslog::OSLog::installBackend(recorder);
    DebugMessageLogger::shared().changeTo(OVAnalyticsDebugConsoleLoggingType::app);

    // This lookup finds nothing under the name and writes the first entry; the mismatched resolve
    // below writes the second.
    Owner owner;
    EXPECT_FALSE(owner.environment);
    // Same plain name, another type: the key matches, the type does not.
    DependencyResolver::shared().registerComponent<other::EnvironmentVariables>(std::make_shared<other::EnvironmentVariables>());
    EXPECT_EQ(DependencyResolver::shared().resolve<EnvironmentVariables>(), nullptr);

    auto entries = recorder->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_NE(entries[0].message.find("no component registered as EnvironmentVariables"), std::string::npos);
    EXPECT_NE(entries[1].message.find("EnvironmentVariables is of another type"), std::string::npos);
}

// A component the container lets go is destroyed without the container's lock: its destructor
// may resolve components itself, whether it is replaced or all components are removed.
TEST_F(DependencyResolverTest, ComponentsLetGoAreDestroyedOutsideTheContainersLock) {
    // Shared with the thread by value, because a detached thread may outlive this function's
    // locals.
    auto outcome = std::make_shared<std::promise<void>>();
    auto done = outcome->get_future();
    std::thread([outcome] {
        auto& resolver = DependencyResolver::shared();
        resolver.registerComponent<Teardown>(std::make_shared<ResolvingTeardown>());
        // Replacing drops the first component and removeAll drops the second, so both ways out of
        // the container run the resolving destructor. The promise is set only once both have
        // returned.
        resolver.registerComponent<Teardown>(std::make_shared<ResolvingTeardown>());
        resolver.removeAll();
        outcome->set_value();
    }).detach();
    if (done.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        std::fprintf(stderr, "a component was destroyed under the container's lock and deadlocked\n");
        // A deadlocked thread can't be joined, and _Exit leaves without running static
        // destructors, which might wait on the same lock.
        std::_Exit(1);
    }
    EXPECT_EQ(DependencyResolver::shared().resolve<Teardown>(), nullptr);
}
