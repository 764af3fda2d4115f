/*
 * Keeps titles by control state and picks the one to show from the state that UIControl derives
 * from its enabled and selected flags.
 */
#include "platform/uikit/UIButton.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UIButton::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIButton", UIControl::classObject(), {});
    return cls;
}

UIButton::UIButton(objc::Class* cls) : UIControl(objc::Class::subclassOrBase(cls, classObject())) {}

std::optional<std::string> UIButton::titleForState(UIControlState state) const {
    auto found = titles_.find(state);
    if (found == titles_.end()) return std::nullopt;
    return found->second;
}

std::optional<std::string> UIButton::titleLabelText() const {
    // A disabled button that only has the normal title "Save" finds no disabled entry and shows
    // "Save".
    if (auto own = titleForState(state())) return own;
    return titleForState(UIControlState::normal);
}

void UIButton::setTitle(std::optional<std::string> title, UIControlState state) {
    // An empty string is still a title: it is stored and hides the normal one.
    if (title) {
        titles_[state] = std::move(*title);
    } else {
        titles_.erase(state);
    }
}

}  // namespace platform::uikit
