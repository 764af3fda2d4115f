#pragma once
// A button: a kind, a title per control state (the current state's, else the normal one, is
// what its title label shows), the title label's font, and the asset name of the image its
// image view shows (either may be absent).
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIControl.hpp"
#include "platform/uikit/UIFont.hpp"

namespace platform::uikit {

/// The platform's raw values.
enum class UIButtonType : long { custom = 0, system = 1 };

class UIButton : public UIControl {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UIButton> make() { return std::make_shared<UIButton>(); }
    static std::shared_ptr<UIButton> make(UIButtonType type) {
        auto button = std::make_shared<UIButton>();
        button->type_ = type;
        return button;
    }
    /// A button of a host class derived from "UIButton"; any other class gives a plain button.
    static std::shared_ptr<UIButton> make(objc::Class* cls) { return std::make_shared<UIButton>(cls); }
    UIButton() : UIButton(classObject()) {}
    explicit UIButton(objc::Class* cls);

    UIButtonType buttonType() const { return type_; }

    /// What the title label shows: the title for the current state, else the normal state's.
    std::optional<std::string> titleLabelText() const;
    std::optional<std::string> currentTitle() const { return titleLabelText(); }
    /// No title removes the state's own title.
    void setTitle(std::optional<std::string> title, UIControlState state = UIControlState::normal);
    std::optional<std::string> titleForState(UIControlState state) const;

    const UIFont& titleFont() const { return titleFont_; }
    void setTitleFont(UIFont font) { titleFont_ = font; }

    /// The asset name of the image shown, when it came from the asset catalogue.
    const std::optional<std::string>& imageAssetName() const { return imageAssetName_; }
    void setImageAssetName(std::optional<std::string> name) { imageAssetName_ = std::move(name); }

private:
    UIButtonType type_ = UIButtonType::custom;
    std::map<UIControlState, std::string> titles_;
    UIFont titleFont_;
    std::optional<std::string> imageAssetName_;
};

}  // namespace platform::uikit
