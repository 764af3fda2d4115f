/*
 * Keeps the buttons in the order they were added and taps one by its exact title, asking for
 * dismissal before the handler is called.
 */
#include "platform/uikit/UIAlertController.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UIAlertController::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIAlertController", UIViewController::classObject(), {});
    return cls;
}

void UIAlertController::addAction(std::shared_ptr<UIAlertAction> action) {
    // Null is dropped here, so triggerAction can dereference every entry unchecked.
    if (action) actions_.push_back(std::move(action));
}

bool UIAlertController::triggerAction(const std::string& title) {
    for (const auto& action : actions_) {
        if (action->title() != title) continue;
        auto keep = shared_from_this();  // the presenter lets go of the alert on dismissal
        dismiss(true);
        // A button without a handler still closes the alert and counts as triggered.
        if (action->handler()) action->handler()(*action);
        return true;
    }
    return false;
}

}  // namespace platform::uikit
