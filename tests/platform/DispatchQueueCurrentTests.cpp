#include <gtest/gtest.h>

#include <thread>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "support/PlatformFixture.hpp"

namespace {

using platform::dispatch::DispatchQueue;
using platform::dispatch::DispatchSemaphore;
using platform::dispatch::QueueRef;

class CurrentQueueTest : public ovtest::PlatformFixture {};

TEST_F(CurrentQueueTest, EachQueuesWorkSeesItsOwnQueue) {
    auto serial = DispatchQueue::make("one");
    auto other = DispatchQueue::make("two");
    QueueRef seen[4];
    DispatchSemaphore ran;
    serial->async([&seen, &ran, other] {  // `other` by value: it is used while the test may drop its own
        seen[0] = DispatchQueue::current();
        // Work sent on from a queue sees the queue it runs on, not the sender.
        other->async([&] {
            seen[1] = DispatchQueue::current();
            ran.signal();
        });
    });
    DispatchQueue::global()->async([&] {
        seen[2] = DispatchQueue::current();
        ran.signal();
    });
    ASSERT_TRUE(ran.wait(5.0) && ran.wait(5.0));
    onMain([&] { seen[3] = DispatchQueue::current(); });
    EXPECT_EQ(seen[0], serial);
    EXPECT_EQ(seen[1], other);
    EXPECT_EQ(seen[2], DispatchQueue::global());
    EXPECT_EQ(seen[3], DispatchQueue::main());
    std::thread([] { EXPECT_EQ(DispatchQueue::current(), nullptr) << "a thread of no queue"; }).join();
}

}  // namespace
