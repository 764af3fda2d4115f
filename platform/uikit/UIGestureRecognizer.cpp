/*
 * Holds a recogniser's target-action pairs and, once its gesture is reported, sends each living
 * target the action with the recogniser as argument.
 */
#include "platform/uikit/UIGestureRecognizer.hpp"

#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

objc::Class* UIGestureRecognizer::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass("UIGestureRecognizer", objc::NSObject::classObject(), {});
    return cls;
}

UIGestureRecognizer::UIGestureRecognizer(objc::Class* cls, std::weak_ptr<objc::NSObject> target, objc::SEL action)
    : objc::NSObject(objc::Class::subclassOrBase(cls, classObject())) {
    addTarget(std::move(target), std::move(action));
}

void UIGestureRecognizer::addTarget(std::weak_ptr<objc::NSObject> target, objc::SEL action) {
    // Pairs are not merged as in UIControl: one added twice is sent twice.
    targets_.push_back(TargetAction{std::move(target), std::move(action)});
}

void UIGestureRecognizer::recognize() {
    // A recogniser whose view has been destroyed stays silent, as does one never attached.
    if (!enabled_ || !view_.lock()) return;
    auto targets = targets_;  // an action may change the list
    for (const auto& entry : targets) {
        // The lock keeps the target alive until its action returns.
        if (auto target = entry.target.lock()) objc::send<void, objc::id>(target.get(), entry.action, this);
    }
}

}  // namespace platform::uikit
