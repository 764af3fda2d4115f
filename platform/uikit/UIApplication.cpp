#include "platform/uikit/UIApplication.hpp"

#include <utility>

#include "platform/objc/NSObject.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/UIWindow.hpp"

namespace platform::uikit {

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

void UIApplication::reset() {
    setApplicationState(UIApplicationState::inactive);
    setKeyWindow(nullptr);
    setDelegate(nullptr);
}

}  // namespace platform::uikit
