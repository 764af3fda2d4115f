#pragma once
// A window: a view with a root view controller; making it key hands it to the application.
#include <memory>

#include "platform/uikit/UIView.hpp"
#include "platform/uikit/UIViewController.hpp"

namespace platform::uikit {

class UIWindow : public UIView {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UIWindow> make() { return std::make_shared<UIWindow>(); }
    UIWindow() : UIView(classObject()) {}

    std::shared_ptr<UIViewController> rootViewController() const { return rootViewController_; }
    void setRootViewController(std::shared_ptr<UIViewController> controller) { rootViewController_ = std::move(controller); }

    /// Becomes the application's key window.
    void makeKeyAndVisible();
    bool isKeyWindow() const;

private:
    std::shared_ptr<UIViewController> rootViewController_;
};

}  // namespace platform::uikit
