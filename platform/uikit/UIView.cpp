#include "platform/uikit/UIView.hpp"

#include <algorithm>

namespace platform::uikit {

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    if (!view || view.get() == this) return;
    view->removeFromSuperview();
    view->superview_ = weak_from_this();
    subviews_.push_back(view);
}

void UIView::removeFromSuperview() {
    auto parent = superview_.lock();
    superview_.reset();
    if (!parent) return;
    auto self = shared_from_this();  // keeps this view alive while the parent lets go of it
    std::erase(parent->subviews_, self);
}

bool UIView::isDescendantOfView(const UIView& view) const {
    for (const UIView* v = this; v; v = v->superview_.lock().get()) {
        if (v == &view) return true;
    }
    return false;
}

void UIView::addConstraint(const ConstraintRef& constraint) {
    if (constraint && std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end())
        constraints_.push_back(constraint);
}

void UIView::removeConstraint(const ConstraintRef& constraint) { std::erase(constraints_, constraint); }

}  // namespace platform::uikit
