/*
 * Registers the switch's runtime class and changes its state; toggle stores the flip before
 * sending, so an action reading isOn sees the new value.
 */
#include "platform/uikit/UISwitch.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UISwitch::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UISwitch", UIControl::classObject(), {});
    return cls;
}

void UISwitch::setOn(bool on, bool) { on_ = on; }

void UISwitch::toggle() {
    on_ = !on_;
    sendActionsFor(UIControlEvents::valueChanged);
}

}  // namespace platform::uikit
