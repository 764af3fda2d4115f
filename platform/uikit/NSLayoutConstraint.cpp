/*
 * Puts constraints on views and takes them off again. activate first finds an owner for the whole
 * batch and only then touches the views, so a refused batch changes nothing. deactivate clears the
 * flag and removes the constraint along the first view's superview chain.
 */
#include "platform/uikit/NSLayoutConstraint.hpp"

#include "platform/foundation/StandardOutput.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {
namespace {

std::shared_ptr<UIView> commonAncestor(const std::shared_ptr<UIView>& a, const std::shared_ptr<UIView>& b) {
    if (!a) return nullptr;
    if (!b) return a;  // a constraint on one view's own dimension lives on that view
    // Climbing from a, the first view that b descends from is the nearest: for two siblings under
    // P, a fails and P is returned.
    for (auto v = a; v; v = v->superview()) {
        if (b->isDescendantOfView(*v)) return v;
    }
    return nullptr;
}

}  // namespace

NSLayoutConstraint::NSLayoutConstraint(std::weak_ptr<UIView> firstItem, NSLayoutAttribute firstAttribute,
                                       NSLayoutRelation relation, std::weak_ptr<UIView> secondItem,
                                       NSLayoutAttribute secondAttribute, double constant)
    : firstItem_(std::move(firstItem)),
      firstAttribute_(firstAttribute),
      relation_(relation),
      secondItem_(std::move(secondItem)),
      secondAttribute_(secondAttribute),
      constant_(constant) {}

bool NSLayoutConstraint::activate(const std::vector<ConstraintRef>& constraints) {
    std::vector<std::shared_ptr<UIView>> owners;
    for (const auto& c : constraints) {
        // A null entry or a first view that no longer exists has no owner, which refuses the whole
        // batch.
        auto owner = c ? commonAncestor(c->firstItem(), c->secondItem()) : nullptr;
        if (!owner) {
            foundation::printLine("Unable to activate constraint: its items have no common ancestor.");
            return false;
        }
        owners.push_back(owner);
    }
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        owners[i]->addConstraint(constraints[i]);
        constraints[i]->active_ = true;
    }
    return true;
}

void NSLayoutConstraint::deactivate(const std::vector<ConstraintRef>& constraints) {
    for (const auto& c : constraints) {
        if (!c || !c->active_) continue;
        c->active_ = false;
        // The owner isn't stored, so removal is tried on the first view and each superview above
        // it.
        for (auto v = c->firstItem(); v; v = v->superview()) v->removeConstraint(c);
    }
}

}  // namespace platform::uikit
