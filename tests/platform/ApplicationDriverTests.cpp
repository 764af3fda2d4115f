/*
 * Takes the simulated application through launch, background, foreground and termination and
 * compares what an observer saw with the expected order, state and thread. The driver's steps
 * reach observers through the default notification center, and the main queue is drained before
 * results are compared. The other tests cover the list of background tasks and the reset that
 * returns the shared application to its state before launch.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "platform/uikit/ApplicationNotifications.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "support/PlatformFixture.hpp"

using namespace platform::uikit;
using platform::dispatch::DispatchQueue;
using platform::foundation::Notification;
using platform::foundation::NotificationCenter;

class ApplicationDriverTest : public ovtest::PlatformFixture {};

TEST_F(ApplicationDriverTest, PostsTheLifecycleOnTheMainThreadWithTheStateOfEachMoment) {
    // Taken inside the observer at the moment of delivery. Reading the state after the run would
    // show only the last one.
    struct Seen {
        std::string name;
        UIApplicationState state;
        bool onMain;
        bool fromApplication;
    };
    std::vector<Seen> seen;
    // An empty name and a null object filter nothing, so every notification is recorded and an
    // extra one would break the count below.
    auto token = NotificationCenter::defaultCenter()->addObserver("", nullptr, nullptr, [&](const Notification& n) {
        seen.push_back({n.name, UIApplication::shared().applicationState(), DispatchQueue::isMainThread(),
                        n.object == &UIApplication::shared()});
    });
    EXPECT_EQ(UIApplication::shared().applicationState(), UIApplicationState::inactive);

    // Five steps make nine notifications: two each for launch, background, foreground and
    // background again, and one for termination.
    ApplicationDriver::finishLaunching();
    ApplicationDriver::moveToBackground();
    ApplicationDriver::returnToForeground();
    ApplicationDriver::moveToBackground();
    ApplicationDriver::terminate();
    drainMain();

    // Each row pairs a notification with the state an observer reads during it. Will-resign-active
    // already sees inactive, while will-enter-foreground still sees background; the state turns
    // active only with did-become-active.
    const std::vector<std::pair<std::string, UIApplicationState>> expected{
        {UIApplicationDidFinishLaunchingNotification, UIApplicationState::inactive},
        {UIApplicationDidBecomeActiveNotification, UIApplicationState::active},
        {UIApplicationWillResignActiveNotification, UIApplicationState::inactive},
        {UIApplicationDidEnterBackgroundNotification, UIApplicationState::background},
        {UIApplicationWillEnterForegroundNotification, UIApplicationState::background},
        {UIApplicationDidBecomeActiveNotification, UIApplicationState::active},
        {UIApplicationWillResignActiveNotification, UIApplicationState::inactive},
        {UIApplicationDidEnterBackgroundNotification, UIApplicationState::background},
        {UIApplicationWillTerminateNotification, UIApplicationState::background},
    };
    // Fatal, because the loop indexes seen by the length of expected.
    ASSERT_EQ(seen.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(seen[i].name, expected[i].first) << i;
        EXPECT_EQ(seen[i].state, expected[i].second) << i;
        EXPECT_TRUE(seen[i].onMain) << i;
        EXPECT_TRUE(seen[i].fromApplication) << i;
    }
}

// Without the fixture: the reset also replaces the main queue that a fixture's loop serves.
TEST(ApplicationResetTest, ResetGivesAFreshLaunch) {
    // No fixture has prepared the platform here, so the test makes its own clean start.
    platform::testing::resetPlatform();
    auto window = UIWindow::make();
    window->makeKeyAndVisible();
    ApplicationDriver::finishLaunching();
    platform::dispatch::MainLoop::drain();
    EXPECT_EQ(UIApplication::shared().keyWindow(), window);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(UIApplication::shared().applicationState(), UIApplicationState::active);

    // The local pointer keeps the window alive, so a null key window afterwards means the reset
    // let go of it, not that the window was destroyed.
    platform::testing::resetPlatform();
    EXPECT_EQ(UIApplication::shared().keyWindow(), nullptr);
    EXPECT_EQ(UIApplication::shared().applicationState(), UIApplicationState::inactive);
}

TEST_F(ApplicationDriverTest, BackgroundTasksRunUntilEndedOrUntilTheirTimeRunsOut) {
    auto& app = UIApplication::shared();
    std::vector<std::string> expired;
    // Declared before the tasks begin because the expiry handler needs its own identifier, which
    // is known only once beginBackgroundTask has returned.
    UIBackgroundTaskIdentifier upload = UIBackgroundTaskInvalid, sync = UIBackgroundTaskInvalid;
    // Captures upload by reference; a copy would still hold the invalid identifier and the handler
    // would end nothing.
    upload = app.beginBackgroundTask("upload", [&] {
        expired.push_back("upload on main: " + std::to_string(DispatchQueue::isMainThread()));
        app.endBackgroundTask(upload);
    });
    sync = app.beginBackgroundTask("sync", nullptr);
    EXPECT_NE(upload, UIBackgroundTaskInvalid);
    EXPECT_NE(upload, sync);
    EXPECT_EQ(app.backgroundTaskNames(), (std::vector<std::string>{"upload", "sync"}));

    app.endBackgroundTask(sync);
    app.endBackgroundTask(sync);  // twice, and an unknown one: ignored
    app.endBackgroundTask(UIBackgroundTaskInvalid);
    EXPECT_EQ(app.backgroundTaskNames(), (std::vector<std::string>{"upload"}));

    // Sync has already ended, so only upload's handler runs. The handler ends the task itself, and
    // the list is empty afterwards.
    ApplicationDriver::expireBackgroundTasks();
    drainMain();
    // std::to_string turns true into 1, hence the text.
    EXPECT_EQ(expired, (std::vector<std::string>{"upload on main: 1"}));
    EXPECT_TRUE(app.backgroundTaskNames().empty());

    app.beginBackgroundTask("left open", nullptr);
    relaunch();  // a new process has none
    EXPECT_TRUE(app.backgroundTaskNames().empty());
}
