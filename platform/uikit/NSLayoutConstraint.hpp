#pragma once
// A recorded layout constraint: `first.attribute = second.attribute + constant`. The headless
// views solve nothing; they keep the constraints so that what a layout asked for can be read.
#include <memory>
#include <vector>

namespace platform::uikit {

class UIView;

enum class NSLayoutAttribute { leading, trailing, top, bottom, centerX, centerY, width, height };
enum class NSLayoutRelation { lessThanOrEqual = -1, equal = 0, greaterThanOrEqual = 1 };

class NSLayoutConstraint;
using ConstraintRef = std::shared_ptr<NSLayoutConstraint>;

class NSLayoutConstraint {
public:
    NSLayoutConstraint(std::weak_ptr<UIView> firstItem, NSLayoutAttribute firstAttribute, NSLayoutRelation relation,
                       std::weak_ptr<UIView> secondItem, NSLayoutAttribute secondAttribute, double constant);

    std::shared_ptr<UIView> firstItem() const { return firstItem_.lock(); }
    NSLayoutAttribute firstAttribute() const { return firstAttribute_; }
    NSLayoutRelation relation() const { return relation_; }
    std::shared_ptr<UIView> secondItem() const { return secondItem_.lock(); }
    NSLayoutAttribute secondAttribute() const { return secondAttribute_; }
    double constant() const { return constant_; }
    void setConstant(double constant) { constant_ = constant; }
    bool isActive() const { return active_; }

    /// Installs every constraint on the nearest common ancestor of its two views. When any of
    /// them has no such ancestor nothing is installed and the result is false (the platform
    /// would raise).
    static bool activate(const std::vector<ConstraintRef>& constraints);
    static void deactivate(const std::vector<ConstraintRef>& constraints);

private:
    std::weak_ptr<UIView> firstItem_;
    NSLayoutAttribute firstAttribute_;
    NSLayoutRelation relation_;
    std::weak_ptr<UIView> secondItem_;
    NSLayoutAttribute secondAttribute_;
    double constant_;
    bool active_ = false;
};

}  // namespace platform::uikit
