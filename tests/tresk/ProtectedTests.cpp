/*
 * Exercises the lock-guarded value, the helper that runs a closure under a lock, and the named
 * serial queues behind a dispatcher. Closures run while the lock is held, hand their result to the
 * caller and let go of the lock even when they throw. The queue test relies on sync waiting behind
 * earlier work of the same queue.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>

#include "support/PlatformFixture.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Main/HelperClasses/Protected.hpp"
#include "tresk/Main/HelperClasses/Synchronized.hpp"

using namespace tresk;

TEST(ProtectedTest, ConcurrentIncrementsAreNotLost) {
    Protected<int> counter(0);
    auto work = [&] {
        // Reading and writing happen under one lock; with a separate read and write, the threads
        // could overwrite each other and end below 2000.
        for (int i = 0; i < 1000; ++i) counter.write([](int& v) { ++v; });
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter.get(), 2000);
}

TEST(ProtectedTest, ReadModifyWriteReportsItsResult) {
    Protected<std::set<std::string>> seen;
    EXPECT_TRUE(seen.write([](auto& s) { return s.insert("a").second; }));
    EXPECT_FALSE(seen.write([](auto& s) { return s.insert("a").second; }));
}

TEST(ProtectedTest, FailingBodyReleasesTheLock) {
    Protected<int> value(1);
    EXPECT_THROW(value.write([](int& v) -> int {
        v = 2;
        throw std::runtime_error("fails");
    }),
                 std::runtime_error);
    // What the body changed before it threw stays: there is no rollback.
    EXPECT_EQ(value.get(), 2);
    platform::foundation::NSLock lock;
    EXPECT_THROW(synchronized(lock, []() -> int { throw std::runtime_error("fails"); }), std::runtime_error);
    EXPECT_TRUE(lock.tryLock());
    // Needed before the next line, which takes the same lock.
    lock.unlock();
    EXPECT_EQ(synchronized(lock, [] { return 5; }), 5);
}

class DispatcherTest : public ovtest::PlatformFixture {};

TEST_F(DispatcherTest, NamedQueuesAreSerialAndKept) {
    auto analytics = NamedQueues::analytics();
    EXPECT_EQ(analytics->label(), "AnalyticsSerialQueue");
    EXPECT_EQ(analytics, NamedQueues::analytics());
    EXPECT_NE(NamedQueues::revenueTracking(), analytics);

    Dispatcher dispatcher(analytics);
    std::vector<int> order;
    dispatcher.async([&] { order.push_back(1); });
    bool ran = false;
    auto item = platform::dispatch::makeWorkItem([&] { ran = true; });
    dispatcher.asyncAfter(120, item);
    dispatcher.sync([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    clock().advance(10);
    item->cancel();
    // 10 + 120 passes the item's due time of 120, so only the cancel keeps it from running.
    clock().advance(120);
    dispatcher.sync([] {});
    EXPECT_FALSE(ran);
}
