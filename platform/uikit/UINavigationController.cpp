/*
 * Keeps a stack of controllers and reports each change of its top as a run of appearance messages.
 * A push and both kinds of pop change the stack first and then call transition, so code run by
 * those messages already sees the new top. The navigationController_ link marks a controller as
 * being in a stack: it is set before the messages of a push and cleared only after those of a pop.
 */
#include "platform/uikit/UINavigationController.hpp"

#include "platform/foundation/StandardOutput.hpp"
#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UINavigationController::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UINavigationController", UIViewController::classObject(), {});
    return cls;
}

std::shared_ptr<UINavigationController> UINavigationController::make(const std::shared_ptr<UIViewController>& rootViewController) {
    auto navigation = std::make_shared<UINavigationController>();
    navigation->pushViewController(rootViewController, false);
    return navigation;
}

// Either side may be null: the first push has no old top, so only the new controller gets
// messages.
void UINavigationController::transition(const std::shared_ptr<UIViewController>& from, const std::shared_ptr<UIViewController>& to,
                                        bool animated) {
    if (from) from->sendAppearance(kViewWillDisappearSelector, animated);
    if (to) {
        to->view();
        to->sendAppearance(kViewWillAppearSelector, animated);
    }
    if (from) from->sendAppearance(kViewDidDisappearSelector, animated);
    if (to) to->sendAppearance(kViewDidAppearSelector, animated);
}

void UINavigationController::pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated) {
    if (!controller || controller.get() == this || controller->navigationController()) return;
    if (std::dynamic_pointer_cast<UINavigationController>(controller)) {
        foundation::printLine("Pushing a navigation controller is not supported.");
        return;
    }
    auto from = topViewController();
    // shared_from_this needs a shared_ptr that already owns this object, which is why make pushes
    // only after make_shared has returned.
    controller->navigationController_ = std::static_pointer_cast<UINavigationController>(shared_from_this());
    stack_.push_back(controller);
    transition(from, controller, animated);
}

std::shared_ptr<UIViewController> UINavigationController::popViewController(bool animated) {
    if (stack_.size() < 2) return nullptr;
    auto popped = stack_.back();
    stack_.pop_back();
    transition(popped, stack_.back(), animated);
    popped->navigationController_.reset();
    return popped;
}

std::vector<std::shared_ptr<UIViewController>> UINavigationController::popToRootViewController(bool animated) {
    if (stack_.size() < 2) return {};
    // From a stack of A, B, C this copies B and C. Only C, the old top, is sent disappearance
    // messages; B just loses its link.
    std::vector<std::shared_ptr<UIViewController>> popped(stack_.begin() + 1, stack_.end());
    stack_.resize(1);
    transition(popped.back(), stack_.front(), animated);
    for (const auto& controller : popped) controller->navigationController_.reset();
    return popped;
}

void UINavigationController::show(const std::shared_ptr<UIViewController>& controller, const std::shared_ptr<UIViewController>&) {
    pushViewController(controller, true);
}

}  // namespace platform::uikit
