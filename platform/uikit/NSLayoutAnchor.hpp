#pragma once
// One edge, centre or dimension of a view, from which constraints are made.
#include <memory>

#include "platform/uikit/NSLayoutConstraint.hpp"

namespace platform::uikit {

class NSLayoutAnchor {
public:
    NSLayoutAnchor(std::weak_ptr<UIView> view, NSLayoutAttribute attribute) : view_(std::move(view)), attribute_(attribute) {}

    /// A new inactive constraint `this = anchor + constant`.
    ConstraintRef constraintEqualTo(const NSLayoutAnchor& anchor, double constant = 0) const {
        return std::make_shared<NSLayoutConstraint>(view_, attribute_, NSLayoutRelation::equal, anchor.view_,
                                                    anchor.attribute_, constant);
    }

    /// A new inactive constraint `this = constant` (for a width or height).
    ConstraintRef constraintEqualToConstant(double constant) const {
        return std::make_shared<NSLayoutConstraint>(view_, attribute_, NSLayoutRelation::equal, std::weak_ptr<UIView>(),
                                                    attribute_, constant);
    }

    std::shared_ptr<UIView> view() const { return view_.lock(); }
    NSLayoutAttribute attribute() const { return attribute_; }

private:
    std::weak_ptr<UIView> view_;
    NSLayoutAttribute attribute_;
};

}  // namespace platform::uikit
