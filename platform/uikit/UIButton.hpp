#pragma once
// A button: a control with a title label's text and the asset name of the image its image
// view shows (either may be absent).
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIControl.hpp"

namespace platform::uikit {

class UIButton : public UIControl {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UIButton> make() { return std::make_shared<UIButton>(); }
    /// A button of a host class derived from "UIButton"; any other class gives a plain button.
    static std::shared_ptr<UIButton> make(objc::Class* cls) { return std::make_shared<UIButton>(cls); }
    UIButton() : UIButton(classObject()) {}
    explicit UIButton(objc::Class* cls);

    const std::optional<std::string>& titleLabelText() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
    /// The asset name of the image shown, when it came from the asset catalogue.
    const std::optional<std::string>& imageAssetName() const { return imageAssetName_; }
    void setImageAssetName(std::optional<std::string> name) { imageAssetName_ = std::move(name); }

private:
    std::optional<std::string> title_;
    std::optional<std::string> imageAssetName_;
};

}  // namespace platform::uikit
