/*
 * Plays the operating system's part in the application's life cycle: it sets the application
 * state, posts the matching notifications and hands remote-notification results to the delegate.
 * The work goes through one helper that puts it on the main thread. The compound calls chain the
 * simple ones, so their order here is the order in which the steps are run or queued.
 */
#include "platform/uikit/ApplicationDriver.hpp"

#include <functional>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/uikit/ApplicationNotifications.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIApplicationDelegate.hpp"

namespace platform::uikit {
namespace {

// On the main thread the step has finished when this returns; from another thread it is only
// queued, and the caller must not assume its effects yet.
void onMain(std::function<void()> step) {
    if (dispatch::DispatchQueue::isMainThread()) {
        step();
    } else {
        dispatch::DispatchQueue::main()->async(std::move(step));
    }
}

void post(const char* name) {
    foundation::NotificationCenter::defaultCenter()->post(name, &UIApplication::shared());
}

}  // namespace

// The launch notification changes no state; the application turns active in the second step.
void ApplicationDriver::finishLaunching() {
    onMain([] { post(UIApplicationDidFinishLaunchingNotification); });
    becomeActive();
}

void ApplicationDriver::resignActive() {
    onMain([] {
        UIApplication::shared().setApplicationState(UIApplicationState::inactive);
        post(UIApplicationWillResignActiveNotification);
    });
}

void ApplicationDriver::enterBackground() {
    onMain([] {
        UIApplication::shared().setApplicationState(UIApplicationState::background);
        post(UIApplicationDidEnterBackgroundNotification);
    });
}

void ApplicationDriver::enterForeground() {
    onMain([] {
        // Posted before the state changes: coming from the background, the state is still
        // background here and becomes inactive afterwards.
        post(UIApplicationWillEnterForegroundNotification);
        UIApplication::shared().setApplicationState(UIApplicationState::inactive);
    });
}

void ApplicationDriver::becomeActive() {
    onMain([] {
        UIApplication::shared().setApplicationState(UIApplicationState::active);
        post(UIApplicationDidBecomeActiveNotification);
    });
}

void ApplicationDriver::terminate() {
    onMain([] { post(UIApplicationWillTerminateNotification); });
}

void ApplicationDriver::expireBackgroundTasks() {
    onMain([] {
        for (auto& handler : UIApplication::shared().expirationHandlers()) handler();
    });
}

// From active, the state goes to inactive and then to background, with one notification for each.
void ApplicationDriver::moveToBackground() {
    resignActive();
    enterBackground();
}

void ApplicationDriver::returnToForeground() {
    enterForeground();
    becomeActive();
}

void ApplicationDriver::registerForRemoteNotifications(foundation::Data deviceToken) {
    onMain([token = std::move(deviceToken)] {
        // Looked up when the step runs, so a delegate set between the call and a queued step still
        // gets the token.
        auto delegate = UIApplication::shared().delegate();
        if (!delegate || !delegate->respondsToSelector(kDidRegisterForRemoteNotificationsSelector)) return;
        objc::send<void, UIApplication*, const foundation::Data&>(delegate.get(), kDidRegisterForRemoteNotificationsSelector,
                                                                  &UIApplication::shared(), token);
    });
}

void ApplicationDriver::failToRegisterForRemoteNotifications(foundation::Error error) {
    onMain([error = std::move(error)] {
        auto delegate = UIApplication::shared().delegate();
        // An application without a delegate, or with one lacking this method, hears nothing and
        // the error is dropped.
        if (!delegate || !delegate->respondsToSelector(kDidFailToRegisterForRemoteNotificationsSelector)) return;
        objc::send<void, UIApplication*, const foundation::Error&>(
            delegate.get(), kDidFailToRegisterForRemoteNotificationsSelector, &UIApplication::shared(), error);
    });
}

}  // namespace platform::uikit
