/*
 * Keeps the application's key window, delegate and open background tasks behind one mutex, while
 * the state is a separate atomic. Replaced or removed values are moved into locals that die after
 * the unlock, since their destructors may call back into the application. Expiration handlers are
 * handed out as copies, to be run without the lock.
 */
#include "platform/uikit/UIApplication.hpp"

#include <utility>

#include "platform/objc/NSObject.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/UIWindow.hpp"

namespace platform::uikit {

// Named as a friend by UIApplication, which lets the hook below reach the private reset.
struct ApplicationResetAccess {
    static void reset() { UIApplication::shared().reset(); }
};

namespace {
// A fresh launch: inactive, no window, no delegate.
const testing::ResetHook resetApplication([] { ApplicationResetAccess::reset(); });
}  // namespace

UIApplication& UIApplication::shared() {
    static UIApplication* application = new UIApplication();  // lives for the process
    return *application;
}

std::shared_ptr<UIWindow> UIApplication::keyWindow() const {
    std::lock_guard lock(mutex_);
    return keyWindow_;
}

void UIApplication::setKeyWindow(std::shared_ptr<UIWindow> window) {
    std::shared_ptr<UIWindow> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(keyWindow_, std::move(window));
    }
    // `previous` is released here, outside the lock: a window's destructor may reach back.
}

std::shared_ptr<objc::NSObject> UIApplication::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_;
}

void UIApplication::setDelegate(std::shared_ptr<objc::NSObject> delegate) {
    std::shared_ptr<objc::NSObject> previous;
    {
        std::lock_guard lock(mutex_);
        previous = std::exchange(delegate_, std::move(delegate));
    }
}

UIBackgroundTaskIdentifier UIApplication::beginBackgroundTask(std::string name, std::function<void()> expirationHandler) {
    std::lock_guard lock(mutex_);
    // Incremented first, so the first identifier is 1 and 0 stays invalid. reset leaves the
    // counter alone, so an identifier from before it can't end a newer task.
    const auto identifier = ++lastBackgroundTask_;
    backgroundTasks_.emplace(identifier, BackgroundTask{std::move(name), std::move(expirationHandler)});
    return identifier;
}

void UIApplication::endBackgroundTask(UIBackgroundTaskIdentifier identifier) {
    BackgroundTask ended;  // its handler's captures are released outside the lock
    // Declared after `ended`, so it is destroyed first: the unlock comes before the release.
    std::lock_guard lock(mutex_);
    if (auto it = backgroundTasks_.find(identifier); it != backgroundTasks_.end()) {
        ended = std::move(it->second);
        backgroundTasks_.erase(it);
    }
}

std::vector<std::string> UIApplication::backgroundTaskNames() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> names;
    // The map is ordered by identifier and identifiers only grow, which gives oldest first.
    for (const auto& [identifier, task] : backgroundTasks_) names.push_back(task.name);
    return names;
}

std::vector<std::function<void()>> UIApplication::expirationHandlers() const {
    std::lock_guard lock(mutex_);
    std::vector<std::function<void()>> handlers;
    for (const auto& [identifier, task] : backgroundTasks_) {
        // Copied, not removed: the task stays open until endBackgroundTask. Tasks without a
        // handler are skipped.
        if (task.expirationHandler) handlers.push_back(task.expirationHandler);
    }
    return handlers;
}

void UIApplication::reset() {
    // These setters come before the lock below because two of them take mutex_ themselves and
    // would deadlock under it.
    setApplicationState(UIApplicationState::inactive);
    setKeyWindow(nullptr);
    setDelegate(nullptr);
    std::map<UIBackgroundTaskIdentifier, BackgroundTask> tasks;  // released outside the lock
    std::lock_guard lock(mutex_);
    tasks.swap(backgroundTasks_);
}

}  // namespace platform::uikit
