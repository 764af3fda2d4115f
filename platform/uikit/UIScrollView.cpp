#include "platform/uikit/UIScrollView.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UIScrollView::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIScrollView", UIView::classObject(), {});
    return cls;
}

UIScrollView::UIScrollView(objc::Class* cls) : UIView(objc::Class::subclassOrBase(cls, classObject())) {}

std::shared_ptr<UIView> UIScrollView::guide(std::shared_ptr<UIView>& slot) {
    if (!slot) {
        slot = UIView::make();
        // The guide lies in the scroll view's space: constraints between it and the scroll
        // view's subviews find the scroll view as their common ancestor.
        slot->superview_ = weak_from_this();
    }
    return slot;
}

const std::shared_ptr<UIView>& UIScrollView::contentLayoutGuide() {
    guide(contentLayoutGuide_);
    return contentLayoutGuide_;
}

const std::shared_ptr<UIView>& UIScrollView::frameLayoutGuide() {
    guide(frameLayoutGuide_);
    return frameLayoutGuide_;
}

}  // namespace platform::uikit
