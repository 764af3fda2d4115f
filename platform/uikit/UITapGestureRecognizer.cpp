/*
 * Registers the tap recogniser's runtime class once, on first use, beneath the general gesture
 * recogniser's class.
 */
#include "platform/uikit/UITapGestureRecognizer.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UITapGestureRecognizer::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UITapGestureRecognizer", UIGestureRecognizer::classObject(), {});
    return cls;
}

}  // namespace platform::uikit
