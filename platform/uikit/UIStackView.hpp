#pragma once
// A stack view: arranged subviews in order along an axis, with spacing and alignment. An
// arranged subview is also a subview; removing it from its superview takes it out of the
// arrangement as well.
#include <memory>
#include <vector>

#include "platform/uikit/UILayoutPriority.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

/// The platform's raw values.
enum class UIStackViewAlignment : long { fill = 0, leading = 1, center = 3, trailing = 4 };

class UIStackView : public UIView {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UIStackView> make(std::vector<std::shared_ptr<UIView>> arrangedSubviews = {});
    UIStackView() : UIView(classObject()) {}

    /// The arranged subviews that are still subviews of this stack.
    std::vector<std::shared_ptr<UIView>> arrangedSubviews() const;
    void addArrangedSubview(const std::shared_ptr<UIView>& view);

    UILayoutConstraintAxis axis() const { return axis_; }
    void setAxis(UILayoutConstraintAxis axis) { axis_ = axis; }
    double spacing() const { return spacing_; }
    void setSpacing(double spacing) { spacing_ = spacing; }
    UIStackViewAlignment alignment() const { return alignment_; }
    void setAlignment(UIStackViewAlignment alignment) { alignment_ = alignment; }

private:
    std::vector<std::weak_ptr<UIView>> arranged_;
    UILayoutConstraintAxis axis_ = UILayoutConstraintAxis::horizontal;
    double spacing_ = 0;
    UIStackViewAlignment alignment_ = UIStackViewAlignment::fill;
};

}  // namespace platform::uikit
