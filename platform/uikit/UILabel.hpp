#pragma once
// A label: text (or none), a line limit (0 for as many as needed), a font and colour. Labels
// start without user interaction, as the platform's do.
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIFont.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

enum class NSLineBreakMode : long { byWordWrapping = 0, byCharWrapping = 1, byClipping = 2, byTruncatingTail = 4 };

class UILabel : public UIView {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UILabel> make() { return std::make_shared<UILabel>(); }
    UILabel();

    const std::optional<std::string>& text() const { return text_; }
    void setText(std::optional<std::string> text) { text_ = std::move(text); }
    long numberOfLines() const { return numberOfLines_; }
    void setNumberOfLines(long lines) { numberOfLines_ = lines; }
    const UIFont& font() const { return font_; }
    void setFont(UIFont font) { font_ = font; }
    const std::optional<UIColor>& textColor() const { return textColor_; }
    void setTextColor(std::optional<UIColor> color) { textColor_ = color; }
    NSLineBreakMode lineBreakMode() const { return lineBreakMode_; }
    void setLineBreakMode(NSLineBreakMode mode) { lineBreakMode_ = mode; }

private:
    std::optional<std::string> text_;
    long numberOfLines_ = 1;
    UIFont font_;
    std::optional<UIColor> textColor_;
    NSLineBreakMode lineBreakMode_ = NSLineBreakMode::byTruncatingTail;
};

}  // namespace platform::uikit
