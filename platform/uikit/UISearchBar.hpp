#pragma once
// A search field with an optional cancel button. Setting the text from code tells the delegate
// nothing; the user's typing (`type`, `clear`, what the driver calls) changes the text one
// keystroke at a time and tells the delegate after each. The delegate is held weakly.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UISearchBarDelegate.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

/// The platform's raw values.
enum class UITextAutocapitalizationType : long { none = 0, words = 1, sentences = 2, allCharacters = 3 };

class UISearchBar : public UIView {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UISearchBar> make() { return std::make_shared<UISearchBar>(); }
    UISearchBar() : UIView(classObject()) {}

    const std::string& text() const { return text_; }
    void setText(std::string text) { text_ = std::move(text); }
    const std::optional<std::string>& placeholder() const { return placeholder_; }
    void setPlaceholder(std::optional<std::string> placeholder) { placeholder_ = std::move(placeholder); }
    bool showsCancelButton() const { return showsCancelButton_; }
    void setShowsCancelButton(bool shows) { showsCancelButton_ = shows; }
    UITextAutocapitalizationType autocapitalizationType() const { return autocapitalization_; }
    void setAutocapitalizationType(UITextAutocapitalizationType type) { autocapitalization_ = type; }
    std::shared_ptr<UISearchBarDelegate> delegate() const { return delegate_.lock(); }
    void setDelegate(std::weak_ptr<UISearchBarDelegate> delegate) { delegate_ = std::move(delegate); }

    /// The user types `characters` (UTF-8) at the end, one code point per keystroke.
    void type(const std::string& characters);
    /// The user deletes the whole text at once (one change).
    void clear();
    /// The user taps the cancel button; nothing when it is not shown.
    void tapCancelButton();
    /// The user taps the keyboard's search key.
    void tapSearchButton();

private:
    std::string text_;
    std::optional<std::string> placeholder_;
    bool showsCancelButton_ = false;
    UITextAutocapitalizationType autocapitalization_ = UITextAutocapitalizationType::sentences;
    std::weak_ptr<UISearchBarDelegate> delegate_;
};

}  // namespace platform::uikit
