/*
 * Turns a tap into one runtime message that carries the item itself, sent to whichever target is
 * still alive at that moment.
 */
#include "platform/uikit/UIBarButtonItem.hpp"

#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UIBarButtonItem::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIBarButtonItem", objc::NSObject::classObject(), {});
    return cls;
}

UIBarButtonItem::UIBarButtonItem(UIBarButtonSystemItem systemItem, std::weak_ptr<objc::NSObject> target, objc::SEL action)
    : objc::NSObject(classObject()), systemItem_(systemItem), target_(std::move(target)), action_(std::move(action)) {}

UIBarButtonItem::UIBarButtonItem(std::string title, std::weak_ptr<objc::NSObject> target, objc::SEL action)
    : objc::NSObject(classObject()), title_(std::move(title)), target_(std::move(target)), action_(std::move(action)) {}

bool UIBarButtonItem::tap() {
    if (!enabled_) return false;
    // Locking holds a strong reference for the whole send, so the target survives an action that
    // drops its last other owner.
    auto target = target_.lock();
    if (!target) return false;
    objc::send<void, objc::id>(target.get(), action_, this);
    return true;
}

}  // namespace platform::uikit
