#include "platform/uikit/UIButton.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UIButton::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIButton", UIControl::classObject(), {});
    return cls;
}

UIButton::UIButton(objc::Class* cls) : UIControl(objc::Class::subclassOrBase(cls, classObject())) {}

}  // namespace platform::uikit
