/*
 * Registers the label's runtime class once, beneath UIView's, and starts each label with user
 * interaction switched off.
 */
#include "platform/uikit/UILabel.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UILabel::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UILabel", UIView::classObject(), {});
    return cls;
}

UILabel::UILabel() : UIView(classObject()) { setDefaultUserInteraction(false); }

}  // namespace platform::uikit
