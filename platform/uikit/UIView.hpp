#pragma once
// A headless view: a tree of subviews and the constraints installed on each view. Main thread
// only, like the platform's. Views are shared objects; a view holds its subviews, a subview
// its superview weakly.
#include <memory>
#include <vector>

#include "platform/uikit/NSLayoutAnchor.hpp"
#include "platform/uikit/NSLayoutConstraint.hpp"

namespace platform::uikit {

class UIView : public std::enable_shared_from_this<UIView> {
public:
    static std::shared_ptr<UIView> make() { return std::make_shared<UIView>(); }
    UIView() = default;
    virtual ~UIView() = default;
    UIView(const UIView&) = delete;
    UIView& operator=(const UIView&) = delete;

    /// Moves `view` here from any earlier superview, on top of the existing subviews.
    void addSubview(const std::shared_ptr<UIView>& view);
    void removeFromSuperview();
    std::shared_ptr<UIView> superview() const { return superview_.lock(); }
    const std::vector<std::shared_ptr<UIView>>& subviews() const { return subviews_; }
    /// True for this view itself and for every view below it.
    bool isDescendantOfView(const UIView& view) const;

    bool translatesAutoresizingMaskIntoConstraints() const { return translatesAutoresizingMask_; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool value) { translatesAutoresizingMask_ = value; }

    /// Constraints installed on this view, in the order they were activated.
    const std::vector<ConstraintRef>& constraints() const { return constraints_; }
    void addConstraint(const ConstraintRef& constraint);
    void removeConstraint(const ConstraintRef& constraint);

    NSLayoutAnchor leadingAnchor() { return anchor(NSLayoutAttribute::leading); }
    NSLayoutAnchor trailingAnchor() { return anchor(NSLayoutAttribute::trailing); }
    NSLayoutAnchor topAnchor() { return anchor(NSLayoutAttribute::top); }
    NSLayoutAnchor bottomAnchor() { return anchor(NSLayoutAttribute::bottom); }
    NSLayoutAnchor centerXAnchor() { return anchor(NSLayoutAttribute::centerX); }
    NSLayoutAnchor centerYAnchor() { return anchor(NSLayoutAttribute::centerY); }
    NSLayoutAnchor widthAnchor() { return anchor(NSLayoutAttribute::width); }
    NSLayoutAnchor heightAnchor() { return anchor(NSLayoutAttribute::height); }

private:
    NSLayoutAnchor anchor(NSLayoutAttribute attribute) { return NSLayoutAnchor(weak_from_this(), attribute); }

    std::weak_ptr<UIView> superview_;
    std::vector<std::shared_ptr<UIView>> subviews_;
    std::vector<ConstraintRef> constraints_;
    bool translatesAutoresizingMask_ = true;
};

}  // namespace platform::uikit
