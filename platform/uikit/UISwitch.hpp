#pragma once
// An on/off switch. Setting the state from code sends nothing; a user's flip (`toggle`, what
// the driver calls) changes the state and then sends the value-changed actions.
#include <memory>

#include "platform/uikit/UIControl.hpp"

namespace platform::uikit {

class UISwitch : public UIControl {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UISwitch> make() { return std::make_shared<UISwitch>(); }
    UISwitch() : UIControl(classObject()) {}

    bool isOn() const { return on_; }
    void setOn(bool on, bool animated = false);
    /// A user's flip.
    void toggle();

private:
    bool on_ = false;
};

}  // namespace platform::uikit
