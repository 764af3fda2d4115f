/*
 * Drives the notification listener through its three states by registering handlers, posting to
 * the default centre and comparing the order in which they ran. Handlers made by the fixture
 * append a tag to a shared log under a mutex, and note it separately when they run off the main
 * thread. Tests that release onto the main queue drain it before looking at the log; the others
 * post and release on the test thread and can check straight away.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "platform/uikit/ApplicationNotifications.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/AppNotificationsListener.hpp"

using namespace tresk;
using platform::dispatch::DispatchQueue;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;
namespace ui = platform::uikit;

TEST(AppNotificationsListeningStateTest, FromRaw) {
    EXPECT_EQ(appNotificationsListeningStateFromRaw(0), AppNotificationsListeningState::active);
    EXPECT_EQ(appNotificationsListeningStateFromRaw(1), AppNotificationsListeningState::paused);
    EXPECT_EQ(appNotificationsListeningStateFromRaw(2), AppNotificationsListeningState::postponed);
    // The values just outside the range on both sides give no state instead of an invalid enum
    // value.
    EXPECT_EQ(appNotificationsListeningStateFromRaw(3), std::nullopt);
    EXPECT_EQ(appNotificationsListeningStateFromRaw(-1), std::nullopt);
}

namespace {

class AppNotificationsListenerTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();  // gives a fresh default centre
        listener = std::make_shared<AppNotificationsListener>(NotificationCenter::defaultCenter());
    }
    /// A handler that records "<tag>" and whether it ran on the main thread.
    AppNotificationHandler recorder(std::string tag) {
        // The handler keeps a pointer to the fixture but its own copy of the tag, so it must not
        // run after the fixture is gone.
        return [this, tag](const Notification&) {
            std::lock_guard lock(mutex);
            log.push_back(tag);
            if (!DispatchQueue::isMainThread()) offMain.push_back(tag);
        };
    }
    std::vector<std::string> logged() {
        std::lock_guard lock(mutex);
        return log;
    }
    static void post(const std::string& name) { NotificationCenter::defaultCenter()->post(name); }

    std::shared_ptr<AppNotificationsListener> listener;
    std::mutex mutex;
    std::vector<std::string> log;
    std::vector<std::string> offMain;
};

}  // namespace

TEST_F(AppNotificationsListenerTest, HeldBackLifecycleRunsInOrderOnTheMainThreadWhenReleased) {
    listener->setState(AppNotificationsListeningState::postponed);
    listener->registerObserverNotificationName(ui::UIApplicationWillEnterForegroundNotification, recorder("foreground"));
    listener->registerObserverNotificationName(ui::UIApplicationDidEnterBackgroundNotification, recorder("background 1"));
    listener->registerObserverNotificationName(ui::UIApplicationDidEnterBackgroundNotification, recorder("background 2"));
    ui::ApplicationDriver::enterBackground();
    ui::ApplicationDriver::enterForeground();
    // Draining first gives a handler wrongly queued on the main thread the chance to run and show
    // up in the log.
    drainMain();
    EXPECT_TRUE(logged().empty());

    listener->callAllPostponedIn(DispatchQueue::main());
    drainMain();
    // Foreground was registered first but posted last, so this order follows arrival; the two
    // background handlers of one notification follow registration.
    EXPECT_EQ(logged(), (std::vector<std::string>{"background 1", "background 2", "foreground"}));
    EXPECT_TRUE(offMain.empty());
    EXPECT_EQ(listener->state(), AppNotificationsListeningState::postponed);  // releasing does not switch

    listener->callAllPostponedIn(DispatchQueue::main());  // nothing held: nothing runs
    drainMain();
    EXPECT_EQ(logged().size(), 3u);
}

TEST_F(AppNotificationsListenerTest, ActiveRunsAtOncePausedDropsAndUnknownNamesAreIgnored) {
    listener->registerObserverNotificationName("a", recorder("a1"));
    listener->registerObserverNotificationName("a", recorder("a2"));  // one subscription: each runs once
    post("a");
    post("unregistered");
    // No drain is needed, because in the active state the handlers have finished by the time post
    // returns.
    EXPECT_EQ(logged(), (std::vector<std::string>{"a1", "a2"}));

    listener->setState(AppNotificationsListeningState::paused);
    post("a");
    listener->setState(AppNotificationsListeningState::postponed);
    listener->callAllPostponedIn(nullptr);
    // Still the two entries from the first post: switching to postponed does not bring back what
    // arrived while paused.
    EXPECT_EQ(logged().size(), 2u);  // lost while paused, not held

    post("a");
    listener->callAllPostponedIn(nullptr);  // without a queue: here and now
    EXPECT_EQ(logged(), (std::vector<std::string>{"a1", "a2", "a1", "a2"}));
}

TEST_F(AppNotificationsListenerTest, AHandlerMayCallBackIntoTheListener) {
    // Registering and changing state from inside a handler would deadlock if the listener held a
    // non-recursive lock while calling it.
    listener->registerObserverNotificationName("a", [&](const Notification&) {
        listener->registerObserverNotificationName("b", recorder("b"));
        listener->setState(AppNotificationsListeningState::postponed);
    });
    post("a");
    post("b");
    // The handler for "a" switched to postponed, so "b" was held and runs only on this release.
    listener->callAllPostponedIn(nullptr);
    EXPECT_EQ(logged(), std::vector<std::string>{"b"});
}

TEST_F(AppNotificationsListenerTest, ReleaseAndActivateLosesAndReordersNothing) {
    listener->setState(AppNotificationsListeningState::postponed);
    platform::dispatch::DispatchSemaphore workerPosted;
    std::thread worker;
    listener->registerObserverNotificationName("first", [&](const Notification& n) {
        // Builds a recorder and calls it at once, so "first" is logged before the nested posts.
        recorder("first")(n);
        // While the release runs: one notification from the main thread itself, one from another
        // thread; both must come after what was already held, in the order they arrived.
        post("nested");
        worker = std::thread([&] {
            post("from worker");
            workerPosted.signal();
        });
        // Keeps the release busy until the worker's post has returned, which fixes "from worker"
        // after "nested". The post must therefore not wait for the main thread, or both would
        // hang.
        workerPosted.wait();
    });
    listener->registerObserverNotificationName("second", recorder("second"));
    listener->registerObserverNotificationName("nested", recorder("nested"));
    listener->registerObserverNotificationName("from worker", recorder("from worker"));
    listener->registerObserverNotificationName("after", recorder("after"));
    post("first");
    post("second");

    listener->callAllPostponedAndActivate();
    drainMain();
    // The worker is started inside the "first" handler, so the drain has to come first for there
    // to be a thread to join.
    worker.join();
    // "second" was already held when "first" ran, so it comes ahead of both notifications posted
    // during the release.
    EXPECT_EQ(logged(), (std::vector<std::string>{"first", "second", "nested", "from worker"}));
    EXPECT_TRUE(offMain.empty());
    EXPECT_EQ(listener->state(), AppNotificationsListeningState::active);

    // This handler runs on the test thread and so adds its tag to offMain, which is why that list
    // is checked earlier.
    post("after");  // active now: runs at once on the posting thread
    EXPECT_EQ(logged().back(), "after");
}
