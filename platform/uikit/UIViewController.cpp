#include "platform/uikit/UIViewController.hpp"

#include "platform/foundation/StandardOutput.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UIViewController::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass(
        "UIViewController", objc::NSObject::classObject(),
        {{kViewDidLoadSelector, objc::imp<void>([](objc::id) {}), "v@:"}});
    return cls;
}

UIViewController::UIViewController(objc::Class* cls) : UIResponder(objc::Class::subclassOrBase(cls, classObject())) {}

std::shared_ptr<UIView> UIViewController::view() {
    if (!view_) {
        view_ = UIView::make();
        view_->viewController_ = weak_from_this();
        objc::send<void>(this, kViewDidLoadSelector);
    }
    return view_;
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
    if (view_) {
        if (auto superview = view_->superview()) return superview;
    }
    return presenting_.lock();
}

void UIViewController::present(const std::shared_ptr<UIViewController>& controller, bool, std::function<void()> completion) {
    if (!controller || controller.get() == this) return;
    if (presented_ || controller->presentingViewController()) {
        foundation::printLine("Attempt to present a view controller while a presentation is in progress or already shown.");
        return;
    }
    presented_ = controller;
    controller->presenting_ = weak_from_this();
    if (completion) completion();
}

void UIViewController::dismiss(bool animated, std::function<void()> completion) {
    if (!presented_) {
        if (auto presenter = presentingViewController()) {
            presenter->dismiss(animated, std::move(completion));
        } else if (completion) {
            completion();
        }
        return;
    }
    // Unlink the whole chain above this controller.
    auto top = std::move(presented_);
    while (top) {
        top->presenting_.reset();
        top = std::move(top->presented_);
    }
    if (completion) completion();
}

void UIViewController::showDetailViewController(const std::shared_ptr<UIViewController>& controller,
                                                const std::shared_ptr<UIViewController>&) {
    present(controller, true);
}

}  // namespace platform::uikit
