#pragma once
// The simulated application: its state, its key window and its delegate. There is one per process; the
// ApplicationDriver moves it through its states, as the operating system would. UIKit objects
// belong to the main thread, but the state may be read from anywhere (it is atomic).
#include <atomic>
#include <memory>
#include <mutex>

namespace platform::objc {
class NSObject;
}

namespace platform::uikit {

class UIWindow;

/// Raw values as the platform gives them.
enum class UIApplicationState : long { active = 0, inactive = 1, background = 2 };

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

    UIApplication(const UIApplication&) = delete;
    UIApplication& operator=(const UIApplication&) = delete;

private:
    // State changes come from the driver and the windows only; later pieces of the simulation
    // (background tasks, the app delegate) get their own guarded fields here in the same way.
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
};

}  // namespace platform::uikit
