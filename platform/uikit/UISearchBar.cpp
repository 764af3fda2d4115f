/*
 * Turns simulated keystrokes and taps into delegate calls, which are skipped once the delegate is
 * gone. The text changes before the call, so the delegate finds the new text in the bar as well.
 */
#include "platform/uikit/UISearchBar.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UISearchBar::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UISearchBar", UIView::classObject(), {});
    return cls;
}

void UISearchBar::type(const std::string& characters) {
    auto keep = shared_from_this();  // the delegate may let go of the bar
    for (std::size_t i = 0; i < characters.size();) {
        std::size_t length = 1;
        // A UTF-8 lead byte tells how many continuation bytes follow.
        const auto lead = static_cast<unsigned char>(characters[i]);
        // Lead byte 0xC3 gives 2 and 0xE2 gives 3; ASCII and stray continuation bytes stay at 1.
        // substr stops at the end of the string, so a sequence cut short is added as far as it
        // goes.
        if (lead >= 0xF0) length = 4;
        else if (lead >= 0xE0) length = 3;
        else if (lead >= 0xC0) length = 2;
        text_ += characters.substr(i, length);
        i += length;
        // Locked anew for each keystroke, as the previous call may have replaced or released the
        // delegate.
        if (auto delegate = delegate_.lock()) delegate->searchBarTextDidChange(*this, text_);
    }
}

void UISearchBar::clear() {
    if (text_.empty()) return;
    text_.clear();
    if (auto delegate = delegate_.lock()) delegate->searchBarTextDidChange(*this, text_);
}

void UISearchBar::tapCancelButton() {
    if (!showsCancelButton_) return;
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->searchBarCancelButtonClicked(*this);
}

void UISearchBar::tapSearchButton() {
    auto keep = shared_from_this();
    if (auto delegate = delegate_.lock()) delegate->searchBarSearchButtonClicked(*this);
}

}  // namespace platform::uikit
