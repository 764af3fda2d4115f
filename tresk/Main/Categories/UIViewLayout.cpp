/*
 * Builds small view hierarchies with Auto Layout: a view is first added to its parent, then tied
 * to it by constraints activated together. The order matters, since constraints between two views
 * need a common ancestor when they are activated.
 */
#include "tresk/Main/Categories/UIViewLayout.hpp"

#include "platform/uikit/NSLayoutConstraint.hpp"

namespace tresk {

using platform::uikit::NSLayoutConstraint;
using platform::uikit::UIView;

// If the view still translates its autoresizing mask, the constraints made from its frame can
// conflict with these four.
void pinToEdges(const std::shared_ptr<UIView>& receiver, const std::shared_ptr<UIView>& view) {
    if (!receiver || !view) return;
    receiver->addSubview(view);
    NSLayoutConstraint::activate({
        view->leadingAnchor().constraintEqualTo(receiver->leadingAnchor(), 0),
        view->trailingAnchor().constraintEqualTo(receiver->trailingAnchor(), 0),
        view->topAnchor().constraintEqualTo(receiver->topAnchor(), 0),
        view->bottomAnchor().constraintEqualTo(receiver->bottomAnchor(), 0),
    });
}

// A null receiver yields an empty container, not null. Only the centres are tied, so the
// receiver's size does not stretch the container, and a larger receiver can extend past it.
std::shared_ptr<UIView> centered(const std::shared_ptr<UIView>& receiver) {
    auto container = UIView::make();
    if (!receiver) return container;
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    receiver->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(receiver);
    NSLayoutConstraint::activate({
        container->centerXAnchor().constraintEqualTo(receiver->centerXAnchor()),
        container->centerYAnchor().constraintEqualTo(receiver->centerYAnchor()),
    });
    return container;
}

std::shared_ptr<UIView> wrapped(const std::shared_ptr<UIView>& receiver, double leadingMargin, double trailingMargin,
                                double bottomMargin, double topMargin) {
    auto container = UIView::make();
    if (!receiver) return container;
    receiver->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(receiver);
    // With margins 16, -16, 8, -8 the receiver's top lies at the container's top + 8 and its
    // bottom at the container's bottom - 8, so the insets also determine the container's size from
    // the receiver's.
    NSLayoutConstraint::activate({
        receiver->leadingAnchor().constraintEqualTo(container->leadingAnchor(), leadingMargin),
        receiver->trailingAnchor().constraintEqualTo(container->trailingAnchor(), trailingMargin),
        receiver->topAnchor().constraintEqualTo(container->topAnchor(), -topMargin),
        receiver->bottomAnchor().constraintEqualTo(container->bottomAnchor(), -bottomMargin),
    });
    return container;
}

}  // namespace tresk
