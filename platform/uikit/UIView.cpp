/*
 * Keeps the view tree and each view's constraints and recognisers in step. A parent owns its
 * children and a child points back weakly, so addSubview and removeFromSuperview change both ends
 * together; recognisers are attached and detached in the same way. Coordinate conversion, the
 * responder chain and the descendant test climb those back links.
 */
#include "platform/uikit/UIView.hpp"

#include <algorithm>

#include "platform/objc/NSObject.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UIGestureRecognizer.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/UIWindow.hpp"

namespace platform::uikit {

objc::Class* UIView::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIView", objc::NSObject::classObject(), {});
    return cls;
}

UIView::UIView(objc::Class* cls) : UIResponder(objc::Class::subclassOrBase(cls, classObject())) {}

void UIView::addSubview(const std::shared_ptr<UIView>& view) {
    if (!view || view.get() == this) return;
    // Runs even when the view is already a child here, which avoids a second entry and brings it
    // to the top: A, B becomes B, A when A is added again.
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

CGPoint UIView::windowOrigin() const {
    CGPoint origin;
    std::shared_ptr<const UIView> holder;  // keeps the ancestor being read alive
    // A window's own frame is the screen's, not part of window coordinates.
    for (const UIView* view = this; view && !dynamic_cast<const UIWindow*>(view); view = holder.get()) {
        origin.x += view->frame_.origin.x;
        origin.y += view->frame_.origin.y;
        // The parent is locked before the assignment releases the view being read, so that view is
        // still valid at this point.
        holder = view->superview_.lock();
    }
    return origin;
}

CGPoint UIView::convert(CGPoint point, const UIView* view) const {
    // Goes through window coordinates: point (1, 2) in a view at window origin (15, 25) becomes
    // (6, 17) in a view at (10, 10).
    CGPoint from = windowOrigin();
    CGPoint to = view ? view->windowOrigin() : CGPoint{};
    return CGPoint{point.x + from.x - to.x, point.y + from.y - to.y};
}

std::shared_ptr<UIResponder> UIView::nextResponder() const {
    if (auto controller = viewController_.lock()) return controller;
    return superview_.lock();
}

void UIView::addConstraint(const ConstraintRef& constraint) {
    if (constraint && std::find(constraints_.begin(), constraints_.end(), constraint) == constraints_.end())
        constraints_.push_back(constraint);
}

void UIView::addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    // The old view must let go first, or the recogniser would be listed on two views while
    // pointing to one.
    if (auto previous = recognizer->view(); previous && previous.get() != this) previous->removeGestureRecognizer(recognizer);
    if (std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer) != gestureRecognizers_.end()) return;
    recognizer->view_ = weak_from_this();
    gestureRecognizers_.push_back(recognizer);
}

void UIView::removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer) {
    if (!recognizer) return;
    auto found = std::find(gestureRecognizers_.begin(), gestureRecognizers_.end(), recognizer);
    // A recogniser attached to another view is not found here, so its link to that view stays
    // intact.
    if (found == gestureRecognizers_.end()) return;
    // Reset before the erase, because the argument may refer to the very element of the list that
    // is erased.
    recognizer->view_.reset();
    gestureRecognizers_.erase(found);
}

void UIView::removeConstraint(const ConstraintRef& constraint) { std::erase(constraints_, constraint); }

}  // namespace platform::uikit
