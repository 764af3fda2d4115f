/*
 * Plays the user's part on a view tree and reports whether an action was reached. A tap first
 * settles which view receives it, then offers it to that view's recognisers, to the switch or
 * control itself, and last to the recognisers of the views above. The other gestures are passed to
 * the object concerned, and the find functions search the tree for something to act on.
 */
#include "platform/uikit/UIDriver.hpp"

#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIBarButtonItem.hpp"
#include "platform/uikit/UIButton.hpp"
#include "platform/uikit/UIGestureRecognizer.hpp"
#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UIPickerView.hpp"
#include "platform/uikit/UISearchBar.hpp"
#include "platform/uikit/UISwitch.hpp"
#include "platform/uikit/UITableView.hpp"
#include "platform/uikit/UITapGestureRecognizer.hpp"

namespace platform::uikit {
namespace {

/// The view a touch on `view` lands on: a view that takes no interaction passes its touches to
/// the view it lies in. None when the view or one above it is hidden, or nothing takes them.
std::shared_ptr<UIView> hitView(const std::shared_ptr<UIView>& view) {
    std::shared_ptr<UIView> hit = view;
    for (auto v = view; v; v = v->superview()) {
        if (v->isHidden()) return nullptr;
        // A later match overrides an earlier one, so the hit ends above the topmost view that
        // takes no interaction. For A in B in C with A and C off, it moves to B and then to C's
        // superview, or to null if C is the root.
        if (!v->isUserInteractionEnabled()) hit = v->superview();
    }
    return hit;
}

bool touchable(const UIView& view) {
    // Needs a view owned by a shared_ptr, as shared_from_this throws otherwise.
    for (auto v = view.shared_from_this(); v; v = v->superview()) {
        if (v->isHidden() || !v->isUserInteractionEnabled()) return false;
    }
    return true;
}

/// Fires the view's own enabled tap recognisers waiting for `taps` taps; false when it has none.
bool recognizeTaps(const UIView& view, int taps) {
    bool reached = false;
    const auto recognizers = view.gestureRecognizers();  // an action may remove one
    for (const auto& recognizer : recognizers) {
        auto tapRecognizer = std::dynamic_pointer_cast<UITapGestureRecognizer>(recognizer);
        if (!tapRecognizer || !tapRecognizer->isEnabled() || tapRecognizer->numberOfTapsRequired() != taps) continue;
        // Counts as reached even if no target is alive to receive the action.
        tapRecognizer->recognize();
        reached = true;
    }
    return reached;
}

}  // namespace

bool UIDriver::tap(const std::shared_ptr<UIView>& target, int taps) {
    auto view = target ? hitView(target) : nullptr;
    if (!view) return false;
    // Recognisers come first: a button with a matching one does not send its touch-up-inside
    // actions.
    if (recognizeTaps(*view, taps)) return true;
    // A single tap on a switch ends here even when the flip is refused, so no view above is asked.
    // A double tap goes on to the views above.
    if (auto aSwitch = std::dynamic_pointer_cast<UISwitch>(view); aSwitch && taps == 1) return flip(aSwitch);
    auto control = std::dynamic_pointer_cast<UIControl>(view);
    // A disabled control falls through to the views above, while an enabled one takes the tap even
    // with no action registered.
    if (control && control->isEnabled() && taps == 1) {
        control->sendActionsFor(UIControlEvents::touchUpInside);
        return true;
    }
    // A recogniser also sees the taps on its view's subviews: the nearest one waiting for them wins.
    for (auto above = view->superview(); above; above = above->superview()) {
        // No further visibility or interaction check is needed, because hitView chose a view with
        // nothing hidden or inactive above it.
        if (recognizeTaps(*above, taps)) return true;
    }
    return false;
}

bool UIDriver::flip(const std::shared_ptr<UISwitch>& aSwitch) {
    // Unlike tap, a direct flip is refused when the switch takes no interaction, rather than
    // passed to the view around it.
    if (!aSwitch || !aSwitch->isEnabled() || !touchable(*aSwitch)) return false;
    aSwitch->toggle();
    return true;
}

bool UIDriver::tap(const std::shared_ptr<UIBarButtonItem>& item) { return item && item->tap(); }

void UIDriver::type(const std::shared_ptr<UISearchBar>& searchBar, const std::string& text) {
    if (searchBar) searchBar->type(text);
}

void UIDriver::tapCancel(const std::shared_ptr<UISearchBar>& searchBar) {
    if (searchBar) searchBar->tapCancelButton();
}

bool UIDriver::spin(const std::shared_ptr<UIPickerView>& picker, long row, long component) {
    return picker && picker->spin(row, component);
}

bool UIDriver::tapRow(const std::shared_ptr<UITableView>& table, const foundation::IndexPath& indexPath) {
    return table && table->tapRow(indexPath);
}

bool UIDriver::tapAlertButton(const std::shared_ptr<UIViewController>& controller, const std::string& title) {
    if (!controller) return false;
    // Starts at what the controller presents, so an alert passed in as the controller is not
    // itself tapped.
    for (auto presented = controller->presentedViewController(); presented; presented = presented->presentedViewController()) {
        // The first alert in the chain decides the result; one presented further along is not
        // tried if the title is missing here.
        if (auto alert = std::dynamic_pointer_cast<UIAlertController>(presented)) return alert->triggerAction(title);
    }
    return false;
}

std::shared_ptr<UIView> UIDriver::find(const std::shared_ptr<UIView>& root, const std::function<bool(const UIView&)>& match) {
    if (!root) return nullptr;
    if (match(*root)) return root;
    for (const auto& subview : root->subviews()) {
        if (auto found = find(subview, match)) return found;
    }
    return nullptr;
}

std::shared_ptr<UIView> UIDriver::findButton(const std::shared_ptr<UIView>& root, const std::string& title) {
    return find(root, [&](const UIView& view) {
        const auto* button = dynamic_cast<const UIButton*>(&view);
        // Compares the title shown in the current state. A button without one does not match, even
        // for an empty search string.
        return button && button->titleLabelText() == title;
    });
}

std::shared_ptr<UIView> UIDriver::findLabel(const std::shared_ptr<UIView>& root, const std::string& text) {
    return find(root, [&](const UIView& view) {
        const auto* label = dynamic_cast<const UILabel*>(&view);
        return label && label->text() == text;
    });
}

}  // namespace platform::uikit
