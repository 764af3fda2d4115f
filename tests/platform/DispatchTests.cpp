#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "support/PlatformFixture.hpp"

using namespace platform::dispatch;

class DispatchTest : public ovtest::PlatformFixture {};

TEST_F(DispatchTest, SerialQueueRunsInSubmissionOrderOnItsOwnThread) {
    auto queue = DispatchQueue::make("test.serial");
    std::vector<int> order;
    for (int i = 0; i < 100; ++i) queue->async([&, i] { order.push_back(i); });
    bool onQueue = false;
    queue->sync([&] { onQueue = queue->isCurrent(); });
    EXPECT_TRUE(onQueue);
    EXPECT_FALSE(queue->isCurrent());
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(order[i], i);
}

TEST_F(DispatchTest, SyncFromTheQueueItselfRunsInPlace) {
    auto queue = DispatchQueue::make("test.reentrant");
    int value = 0;
    queue->sync([&] { queue->sync([&] { value = 7; }); });
    EXPECT_EQ(value, 7);
}

TEST_F(DispatchTest, SyncOnASerialQueueRunsOnTheCallersThreadInTurn) {
    auto queue = DispatchQueue::make("test.caller-thread");
    std::vector<int> order;
    // The queue is busy when the sync arrives: the block waits for earlier work, and later
    // work waits for the block.
    DispatchSemaphore started, release;
    queue->async([&] {
        started.signal();
        release.wait();
        order.push_back(1);
    });
    started.wait();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));  // lets the sync line up behind the busy queue
        release.signal();
    });
    std::thread::id ranOn;
    bool held = false;
    queue->sync([&] {
        ranOn = std::this_thread::get_id();
        held = queue->isCurrent();
        queue->async([&] { order.push_back(3); });
        order.push_back(2);
    });
    releaser.join();
    queue->sync([] {});  // idle queue: no thread hop
    EXPECT_EQ(ranOn, std::this_thread::get_id());
    EXPECT_TRUE(held);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(DispatchTest, SyncCallersAndQueuedWorkNeverOverlap) {
    auto queue = DispatchQueue::make("test.exclusive");
    int counter = 0;  // unguarded on purpose: only the queue's exclusivity protects it
    std::atomic<int> inside{0};
    bool overlapped = false;
    auto step = [&] {
        if (inside.fetch_add(1) != 0) overlapped = true;
        ++counter;
        inside.fetch_sub(1);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                if ((i + t) % 3 == 0) queue->async(step);
                else queue->sync(step);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    queue->sync([] {});
    EXPECT_FALSE(overlapped);
    EXPECT_EQ(counter, 6 * 500);
}

TEST_F(DispatchTest, MainQueueRunsOnTheMainThread) {
    bool isMain = false;
    onMain([&] { isMain = DispatchQueue::isMainThread() && DispatchQueue::main()->isCurrent(); });
    EXPECT_TRUE(isMain);
    EXPECT_FALSE(DispatchQueue::isMainThread());
}

TEST_F(DispatchTest, GlobalQueueRunsWorkConcurrently) {
    // Each block waits for the other, so both finish only when two run at once. The semaphores
    // outlive the test body, since a block may still be returning from its wait.
    auto a = std::make_shared<DispatchSemaphore>(), b = std::make_shared<DispatchSemaphore>();
    auto done = std::make_shared<DispatchSemaphore>();
    DispatchQueue::global()->async([a, b, done] { a->signal(); b->wait(); done->signal(); });
    DispatchQueue::global()->async([a, b, done] { b->signal(); a->wait(); done->signal(); });
    EXPECT_TRUE(done->wait(10.0));
    EXPECT_TRUE(done->wait(10.0));
}

TEST_F(DispatchTest, CancelledDelayedItemNeverRuns) {
    auto queue = DispatchQueue::make("test.timer");
    std::atomic<bool> ran{false};
    auto item = queue->asyncAfter(120, [&] { ran = true; });
    clock().advance(10);
    item->cancel();
    clock().advance(200);
    drain(queue);
    EXPECT_FALSE(ran);
    EXPECT_EQ(clock().pendingTimers(), 0u);
}

TEST_F(DispatchTest, ManualClockRunsDueWorkInDeadlineOrderAtItsTime) {
    auto q1 = DispatchQueue::make("test.q1");
    auto q2 = DispatchQueue::make("test.q2");
    std::vector<std::pair<std::string, double>> fired;
    std::mutex m;
    auto record = [&](std::string name) {
        std::lock_guard lock(m);
        fired.emplace_back(std::move(name), Clock::current()->now());
    };
    double start = clock().now();
    q1->asyncAfter(30, [&] { record("c"); });
    q2->asyncAfter(10, [&] {
        record("a");
        // Work planned by due work runs within the same advance when it falls due.
        q2->asyncAfter(5, [&] { record("b"); });
    });
    q1->asyncAfter(100, [&] { record("late"); });
    clock().advance(60);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[0].first, "a");
    EXPECT_DOUBLE_EQ(fired[0].second - start, 10);
    EXPECT_EQ(fired[1].first, "b");
    EXPECT_DOUBLE_EQ(fired[1].second - start, 15);
    EXPECT_EQ(fired[2].first, "c");
    EXPECT_DOUBLE_EQ(clock().now() - start, 60);
    EXPECT_EQ(clock().pendingTimers(), 1u);
}

TEST(SystemClockTest, DelayedWorkRunsOnRealTime) {
    auto queue = DispatchQueue::make("test.real");
    DispatchSemaphore done;
    queue->asyncAfter(0.01, [&] { done.signal(); });
    EXPECT_TRUE(done.wait(5.0));
}

// A 429 reset in epoch milliseconds, a host's huge interval: the delay overflows a nanosecond
// count, and must then never fire rather than fire at once.
TEST(SystemClockTest, DelaysBeyondWhatTheClockHoldsNeverFire) {
    SystemClock clock;
    auto queue = DispatchQueue::make("test.real.far");
    std::atomic<int> fired{0};
    for (double delay : {1.0e10, 1.7e12, 1.0e300, HUGE_VAL, std::nan("")})
        clock.schedule(delay, queue, makeWorkItem([&] { ++fired; }));
    DispatchSemaphore done;
    clock.schedule(0, queue, makeWorkItem([&] { done.signal(); }));
    ASSERT_TRUE(done.wait(5.0));
    queue->sync([] {});  // anything the timer thread let go before the marker has run by now
    EXPECT_EQ(fired.load(), 0);
}

TEST(DispatchQueueLifetime, DroppingAQueueRunsWhatItHolds) {
    std::atomic<int> count{0};
    {
        auto queue = DispatchQueue::make("test.drop");
        for (int i = 0; i < 50; ++i) queue->async([&] { ++count; });
    }
    EXPECT_EQ(count.load(), 50);
}

TEST(DispatchQueueLifetime, ResettingDropsMainQueueWorkThatHoldsTheQueueItself) {
    platform::testing::resetPlatform();
    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> watch = token;
    // Nothing serves the main queue here; the task keeps a reference to its own queue.
    auto oldMain = DispatchQueue::main();
    oldMain->async([queue = oldMain, token] {});
    token.reset();
    platform::testing::resetPlatform();
    EXPECT_TRUE(watch.expired());
    EXPECT_NE(DispatchQueue::main(), oldMain);

    // Work sent to the replaced queue later is released at once, and a sync, which nothing will
    // serve there, runs in place rather than waiting forever.
    auto late = std::make_shared<int>(0);
    watch = late;
    oldMain->async([queue = oldMain, late] {});
    late.reset();
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(oldMain->syncResult([] { return 7; }), 7);
}

TEST(DispatchQueueLifetime, ASyncWaitingOnTheMainQueueWhenItIsReplacedRunsInPlace) {
    platform::testing::resetPlatform();
    auto oldMain = DispatchQueue::main();
    std::atomic<bool> waiting{false};
    std::atomic<int> answer{0};
    std::thread caller([&] {
        waiting = true;
        answer = oldMain->syncResult([] { return 42; });  // queued; nothing serves the main queue
    });
    while (!waiting) std::this_thread::yield();
    // Reset once the task is queued (or, if the caller is late, before: both must end well).
    platform::testing::resetPlatform();
    caller.join();
    EXPECT_EQ(answer.load(), 42);
}

// Before any thread serves the main loop, the process's first thread (the one running this
// test) is the main thread: waiting for the main queue there runs the block in place.
TEST(MainThreadTest, TheFirstThreadRunsMainQueueWorkInPlaceWhileNoLoopRuns) {
    platform::testing::resetPlatform();
    EXPECT_TRUE(DispatchQueue::isMainThread());
    bool onMain = false;
    DispatchQueue::main()->sync([&] {
        onMain = DispatchQueue::main()->isCurrent();
        DispatchQueue::main()->sync([] {});  // nested waits run in place as well
    });
    EXPECT_TRUE(onMain);
    bool otherIsMain = true;
    std::thread other([&] { otherIsMain = DispatchQueue::isMainThread(); });
    other.join();
    EXPECT_FALSE(otherIsMain);
    platform::testing::resetPlatform();
}

// Another thread waiting while no thread serves the main queue keeps waiting, as on the platform,
// and says once what the host must call; serving the queue then ends the wait.
TEST(MainThreadTest, AWaitForAnUnservedMainQueueSaysWhatToCallAndEndsOnceItIsServed) {
    platform::testing::resetPlatform();
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    std::fflush(stderr);
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    std::atomic<bool> ran{false};
    std::thread waiter([&] { DispatchQueue::main()->sync([&] { ran = true; }); });
    std::string line;
    char c = 0;
    while (::read(pipeEnds[0], &c, 1) == 1 && c != '\n') line += c;  // blocks until the line is written
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    EXPECT_NE(line.find("no thread serves"), std::string::npos) << line;
    EXPECT_NE(line.find("MainLoop::run()"), std::string::npos) << line;
    EXPECT_FALSE(ran.load());
    MainLoop::drain();  // this thread serves the queue now
    waiter.join();
    EXPECT_TRUE(ran.load());
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    platform::testing::resetPlatform();
}
