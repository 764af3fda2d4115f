#pragma once
// A stack of controllers, the top one on screen. The stand-in treats the stack as shown: a push
// sends the old top "viewWillDisappear:", loads the new one's view and sends it
// "viewWillAppear:", then "viewDidDisappear:" to the old and "viewDidAppear:" to the new top; a
// pop does the same the other way round. Transitions complete at once. The root controller is
// never popped. Main thread only.
#include <memory>
#include <vector>

#include "platform/uikit/UIViewController.hpp"

namespace platform::uikit {

class UINavigationController : public UIViewController {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UINavigationController> make(const std::shared_ptr<UIViewController>& rootViewController);
    UINavigationController() : UIViewController(classObject()) {}

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    std::shared_ptr<UIViewController> topViewController() const { return stack_.empty() ? nullptr : stack_.back(); }

    /// Ignored for a controller already in a navigation stack. A navigation controller is refused
    /// with a line on standard output (the platform raises an exception there).
    void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    /// The controller taken off, or nullptr when only the root is left.
    std::shared_ptr<UIViewController> popViewController(bool animated);
    /// The controllers taken off, top last.
    std::vector<std::shared_ptr<UIViewController>> popToRootViewController(bool animated);

    /// Pushing from inside the stack is a push here.
    void show(const std::shared_ptr<UIViewController>& controller, const std::shared_ptr<UIViewController>& sender) override;

private:
    void transition(const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to, bool animated);

    std::vector<std::shared_ptr<UIViewController>> stack_;
};

}  // namespace platform::uikit
