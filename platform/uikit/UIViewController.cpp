/*
 * Builds the controller's runtime class, loads its root view on demand and keeps the links between
 * controllers. Lifecycle messages leave through the runtime and come back to the C++ virtuals by
 * way of the method table in classObject(). Each presenter owns the controller it presents, and
 * the link back is weak. While a navigation controller is set, present() hands the work to it, and
 * dismiss() does so when this controller presents nothing itself. Back links come from
 * weak_from_this(), so a controller must be owned by a shared_ptr for them to work.
 */
#include "platform/uikit/UIViewController.hpp"

#include "platform/foundation/StandardOutput.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UINavigationItem.hpp"

namespace platform::uikit {

namespace {

UIViewController* controllerOf(objc::id self) { return dynamic_cast<UIViewController*>(self); }

// Calling through the member pointer still dispatches virtually, so a C++ override runs even
// though the table names the base method. A receiver that is not a UIViewController is ignored.
objc::MethodDescription appearanceMethod(const char* selector, void (UIViewController::*member)(bool)) {
    return {selector, objc::imp<void, bool>([member](objc::id self, bool animated) {
                if (auto* controller = controllerOf(self)) (controller->*member)(animated);
            }),
            "v@:B"};
}

}  // namespace

objc::Class* UIViewController::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass(
        "UIViewController", objc::NSObject::classObject(),
        {{kViewDidLoadSelector, objc::imp<void>([](objc::id self) {
              if (auto* controller = controllerOf(self)) controller->viewDidLoad();
          }),
          "v@:"},
         appearanceMethod(kViewWillAppearSelector, &UIViewController::viewWillAppear),
         appearanceMethod(kViewDidAppearSelector, &UIViewController::viewDidAppear),
         appearanceMethod(kViewWillDisappearSelector, &UIViewController::viewWillDisappear),
         appearanceMethod(kViewDidDisappearSelector, &UIViewController::viewDidDisappear)});
    return cls;
}

UIViewController::UIViewController(objc::Class* cls) : UIResponder(objc::Class::subclassOrBase(cls, classObject())) {}

std::shared_ptr<UIView> UIViewController::view() {
    if (!view_) {
        loadView();
        // An override of loadView() may return without setting a view; this fallback keeps view()
        // from returning null.
        if (!view_) setView(UIView::make());
        // Sent only once view_ is set, so a handler that calls view() gets the loaded view instead
        // of starting a second load.
        objc::send<void>(this, kViewDidLoadSelector);
    }
    return view_;
}

void UIViewController::loadView() { setView(UIView::make()); }

void UIViewController::setView(std::shared_ptr<UIView> view) {
    // The old view must lose its back link before the new one gets its own: in this order, setting
    // the same view again still ends with the link in place. Setting null makes the next view()
    // load again and send "viewDidLoad" again.
    if (view_) view_->viewController_.reset();
    view_ = std::move(view);
    if (view_) view_->viewController_ = weak_from_this();
}

void UIViewController::sendAppearance(const char* selector, bool animated) { objc::send<void, bool>(this, selector, animated); }

const std::shared_ptr<UINavigationItem>& UIViewController::navigationItem() {
    if (!navigationItem_) navigationItem_ = std::make_shared<UINavigationItem>();
    return navigationItem_;
}

void UIViewController::show(const std::shared_ptr<UIViewController>& controller, const std::shared_ptr<UIViewController>&) {
    if (auto navigation = navigationController()) {
        navigation->pushViewController(controller, true);
    } else {
        present(controller, true);
    }
}

std::shared_ptr<UIResponder> UIViewController::nextResponder() const {
    // Reads view_ directly, so walking the responder chain never loads a view.
    if (view_) {
        if (auto superview = view_->superview()) return superview;
    }
    return presenting_.lock();
}

std::shared_ptr<UIViewController> UIViewController::presentedViewController() const {
    if (presented_) return presented_;
    if (auto navigation = navigationController()) return navigation->presentedViewController();
    return nullptr;
}

void UIViewController::present(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion) {
    if (!controller || controller.get() == this) return;
    if (auto navigation = navigationController()) return navigation->present(controller, animated, std::move(completion));
    // If A presents B, A cannot present C, and C cannot present B. A presenter that no longer
    // exists does not count, since its weak link locks to null.
    if (presented_ || controller->presentingViewController()) {
        foundation::printLine("Attempt to present a view controller while a presentation is in progress or already shown.");
        return;
    }
    presented_ = controller;
    controller->presenting_ = weak_from_this();
    if (completion) completion();
}

void UIViewController::dismiss(bool animated, std::function<void()> completion) {
    // With A presenting B and B presenting C, B's dismiss removes C. Once B presents nothing, the
    // call passes to A, which removes B. With nobody to pass it to, only the completion runs.
    if (!presented_) {
        if (auto navigation = navigationController()) return navigation->dismiss(animated, std::move(completion));
        if (auto presenter = presentingViewController()) {
            presenter->dismiss(animated, std::move(completion));
        } else if (completion) {
            completion();
        }
        return;
    }
    // Unlink the whole chain above this controller.
    auto top = std::move(presented_);
    // The local pointer keeps each controller alive while its links are cut. The completion runs
    // after the loop, so it can present again from here.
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
