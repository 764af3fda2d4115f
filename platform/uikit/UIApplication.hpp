#pragma once
// The simulated application: its state, its key window and its delegate. There is one per process; the
// ApplicationDriver moves it through its states, as the operating system would. UIKit objects
// belong to the main thread, but the state may be read from anywhere (it is atomic).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::objc {
class NSObject;
}

namespace platform::uikit {

class UIWindow;

/// Raw values as the platform gives them.
enum class UIApplicationState : long { active = 0, inactive = 1, background = 2 };

using UIBackgroundTaskIdentifier = std::uint64_t;
inline constexpr UIBackgroundTaskIdentifier UIBackgroundTaskInvalid = 0;

class UIApplication {
public:
    static UIApplication& shared();

    UIApplicationState applicationState() const { return state_.load(std::memory_order_acquire); }
    /// The window made key last, or nullptr.
    std::shared_ptr<UIWindow> keyWindow() const;

    /// The app delegate: a runtime object whose class answers the delegate selectors it
    /// implements (see UIApplicationDelegate.hpp). The application holds it.
    std::shared_ptr<objc::NSObject> delegate() const;
    void setDelegate(std::shared_ptr<objc::NSObject> delegate);

    /// Asks for running time in the background until the task is ended. If the time runs out
    /// first (ApplicationDriver::expireBackgroundTasks), the handler runs on the main thread and
    /// must end the task. Any thread; never gives UIBackgroundTaskInvalid.
    UIBackgroundTaskIdentifier beginBackgroundTask(std::string name, std::function<void()> expirationHandler);
    /// Ends a task; an unknown or already ended identifier is ignored. Any thread.
    void endBackgroundTask(UIBackgroundTaskIdentifier identifier);
    /// The names of the tasks begun and not yet ended, oldest first.
    std::vector<std::string> backgroundTaskNames() const;

    UIApplication(const UIApplication&) = delete;
    UIApplication& operator=(const UIApplication&) = delete;

private:
    // State changes come from the driver and the windows only.
    friend class ApplicationDriver;
    friend class UIWindow;
    friend struct ApplicationResetAccess;
    UIApplication() = default;

    void setApplicationState(UIApplicationState state) { state_.store(state, std::memory_order_release); }
    void setKeyWindow(std::shared_ptr<UIWindow> window);
    void reset();

    std::atomic<UIApplicationState> state_{UIApplicationState::inactive};
    mutable std::mutex mutex_;
    std::shared_ptr<UIWindow> keyWindow_;  // guarded by mutex_
    std::shared_ptr<objc::NSObject> delegate_;  // guarded by mutex_
    struct BackgroundTask {
        std::string name;
        std::function<void()> expirationHandler;
    };
    std::map<UIBackgroundTaskIdentifier, BackgroundTask> backgroundTasks_;  // guarded by mutex_
    UIBackgroundTaskIdentifier lastBackgroundTask_ = UIBackgroundTaskInvalid;  // guarded by mutex_
    /// The handlers of the open tasks, taken out for the driver to run.
    std::vector<std::function<void()>> expirationHandlers() const;
};

}  // namespace platform::uikit
