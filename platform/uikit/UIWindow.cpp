/*
 * Registers the window's runtime class and leaves the key window to the shared application, so
 * isKeyWindow() asks there and no flag is kept here.
 */
#include "platform/uikit/UIWindow.hpp"

#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UIApplication.hpp"

namespace platform::uikit {

objc::Class* UIWindow::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIWindow", UIView::classObject(), {});
    return cls;
}

void UIWindow::makeKeyAndVisible() {
    // Needs a window owned by a shared_ptr.
    UIApplication::shared().setKeyWindow(std::static_pointer_cast<UIWindow>(shared_from_this()));
}

bool UIWindow::isKeyWindow() const { return UIApplication::shared().keyWindow().get() == this; }

}  // namespace platform::uikit
