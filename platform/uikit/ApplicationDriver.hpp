#pragma once
// Acts as the operating system towards the simulated application: moves it from state to state
// and posts the lifecycle notifications on the default centre, on the main thread. Called on
// the main thread, a step runs in place; called elsewhere, it is submitted to the main queue
// and runs there in call order (a test drains the main queue to wait for it).
#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"

namespace platform::uikit {

class ApplicationDriver {
public:
    /// Posts did-finish-launching (still inactive), then becomes active.
    static void finishLaunching();
    /// Inactive, then will-resign-active.
    static void resignActive();
    /// Background, then did-enter-background.
    static void enterBackground();
    /// Will-enter-foreground (still in the background), then inactive.
    static void enterForeground();
    /// Active, then did-become-active.
    static void becomeActive();
    /// Will-terminate; the state stays as it is.
    static void terminate();

    /// The system's background time runs out: the expiration handler of every open background
    /// task runs on the main thread.
    static void expireBackgroundTasks();

    /// resignActive + enterBackground, as pressing home does.
    static void moveToBackground();
    /// enterForeground + becomeActive, as reopening the app does.
    static void returnToForeground();

    /// Hands the app delegate the device token of a push registration, when its class answers
    /// the token selector.
    static void registerForRemoteNotifications(foundation::Data deviceToken);
    /// Tells the app delegate that the registration failed, when its class answers the error
    /// selector.
    static void failToRegisterForRemoteNotifications(foundation::Error error);
};

}  // namespace platform::uikit
