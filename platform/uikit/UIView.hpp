#pragma once
// A headless view: a frame in its superview's coordinates, a tree of subviews and the
// constraints installed on each view. Main thread only, like the platform's. Views are shared
// objects; a view holds its subviews, a subview its superview weakly. Its runtime class is
// "UIView" unless a subclass (or a host class made with `make(cls)`) says otherwise.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/Class.hpp"
#include "platform/uikit/CGGeometry.hpp"
#include "platform/uikit/NSLayoutAnchor.hpp"
#include "platform/uikit/NSLayoutConstraint.hpp"
#include "platform/uikit/UIColor.hpp"
#include "platform/uikit/UILayoutPriority.hpp"
#include "platform/uikit/UIResponder.hpp"

namespace platform::uikit {

class UIGestureRecognizer;
class UIViewController;

class UIView : public UIResponder, public std::enable_shared_from_this<UIView> {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UIView> make() { return std::make_shared<UIView>(); }
    /// A view of a host class derived from "UIView"; any other class gives a plain view.
    static std::shared_ptr<UIView> make(objc::Class* cls) { return std::make_shared<UIView>(cls); }
    UIView() : UIView(classObject()) {}
    explicit UIView(objc::Class* cls);
    ~UIView() override = default;

    /// Moves `view` here from any earlier superview, on top of the existing subviews.
    void addSubview(const std::shared_ptr<UIView>& view);
    void removeFromSuperview();
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    /// True for this view itself and for every view below it.
    bool isDescendantOfView(const UIView& view) const;

    /// In the superview's coordinates.
    CGRect frame() const { return frame_; }
    void setFrame(CGRect frame) { frame_ = frame; }
    /// Converts `point` from this view's coordinates to those of `view`; nullptr means the
    /// window's (the top of the chain when there is no window).
    CGPoint convert(CGPoint point, const UIView* view) const;

    const std::optional<std::string>& accessibilityIdentifier() const { return accessibilityIdentifier_; }
    void setAccessibilityIdentifier(std::optional<std::string> value) { accessibilityIdentifier_ = std::move(value); }

    /// The controller whose root view this is, else the superview.
    std::shared_ptr<UIResponder> nextResponder() const override;

    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool value) { translatesAutoresizingMask_ = value; }

    /// Constraints installed on this view, in the order they were activated.
    const std::vector<ConstraintRef>& constraints() const { return constraints_; }
    void addConstraint(const ConstraintRef& constraint);
    void removeConstraint(const ConstraintRef& constraint);

    /// The bounds: the frame's size at the origin.
    CGRect bounds() const { return CGRect{CGPoint{}, frame_.size}; }

    const std::optional<UIColor>& backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<UIColor> color) { backgroundColor_ = color; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool hidden) { hidden_ = hidden; }
    /// Whether taps reach this view's recognisers and controls (labels start without).
    bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
    void setUserInteractionEnabled(bool enabled) { userInteractionEnabled_ = enabled; }

    /// The recogniser is attached to this view (and taken from any other).
    void addGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    void removeGestureRecognizer(const std::shared_ptr<UIGestureRecognizer>& recognizer);
    const std::vector<std::shared_ptr<UIGestureRecognizer>>& gestureRecognizers() const { return gestureRecognizers_; }

    float contentHuggingPriority(UILayoutConstraintAxis axis) const { return hugging_[index(axis)]; }
    void setContentHuggingPriority(float priority, UILayoutConstraintAxis axis) { hugging_[index(axis)] = priority; }
    float contentCompressionResistancePriority(UILayoutConstraintAxis axis) const { return compression_[index(axis)]; }
    void setContentCompressionResistancePriority(float priority, UILayoutConstraintAxis axis) {
        compression_[index(axis)] = priority;
    }

    NSLayoutAnchor leadingAnchor() { return anchor(NSLayoutAttribute::leading); }
    NSLayoutAnchor trailingAnchor() { return anchor(NSLayoutAttribute::trailing); }
    NSLayoutAnchor topAnchor() { return anchor(NSLayoutAttribute::top); }
    NSLayoutAnchor bottomAnchor() { return anchor(NSLayoutAttribute::bottom); }
    NSLayoutAnchor centerXAnchor() { return anchor(NSLayoutAttribute::centerX); }
    NSLayoutAnchor centerYAnchor() { return anchor(NSLayoutAttribute::centerY); }
    NSLayoutAnchor widthAnchor() { return anchor(NSLayoutAttribute::width); }
    NSLayoutAnchor heightAnchor() { return anchor(NSLayoutAttribute::height); }

protected:
    void setDefaultUserInteraction(bool enabled) { userInteractionEnabled_ = enabled; }

private:
    friend class UIViewController;
    friend class UIScrollView;  // its layout guides lie in its space without being subviews
    static int index(UILayoutConstraintAxis axis) { return axis == UILayoutConstraintAxis::vertical ? 1 : 0; }
    NSLayoutAnchor anchor(NSLayoutAttribute attribute) { return NSLayoutAnchor(weak_from_this(), attribute); }
    /// This view's origin in window coordinates.
    CGPoint windowOrigin() const;

    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::vector<ConstraintRef> constraints_;
    std::weak_ptr<UIViewController> viewController_;
    CGRect frame_;
    std::optional<std::string> accessibilityIdentifier_;
    std::optional<UIColor> backgroundColor_;
    std::vector<std::shared_ptr<UIGestureRecognizer>> gestureRecognizers_;
    float hugging_[2] = {UILayoutPriority::defaultLow, UILayoutPriority::defaultLow};
    float compression_[2] = {UILayoutPriority::defaultHigh, UILayoutPriority::defaultHigh};
    bool translatesAutoresizingMask_ = true;
    bool hidden_ = false;
    bool userInteractionEnabled_ = true;
};

}  // namespace platform::uikit
