/*
 * Keeps a control's target-action pairs and sends their messages when matching events are raised.
 * A pair travels from addTarget through the runtime to the registered implementation, which hands
 * it to addTargetEntry for merging into the list. sendActionsFor later filters that list by event
 * bits.
 */
#include "platform/uikit/UIControl.hpp"

#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"

namespace platform::uikit {

objc::Class* UIControl::classObject() {
    static objc::Class* cls = objc::Runtime::defineClass(
        "UIControl", UIView::classObject(),
        {{kAddTargetSelector,
          objc::imp<void, std::weak_ptr<objc::NSObject>, objc::SEL, UIControlEvents>(
              [](objc::id self, std::weak_ptr<objc::NSObject> target, objc::SEL action, UIControlEvents events) {
                  if (auto* control = dynamic_cast<UIControl*>(self))
                      control->addTargetEntry(std::move(target), std::move(action), events);
              }),
          "v@:@:Q"}});
    return cls;
}

UIControl::UIControl(objc::Class* cls) : UIView(objc::Class::subclassOrBase(cls, classObject())) {}

void UIControl::addTarget(std::weak_ptr<objc::NSObject> target, const objc::SEL& action, UIControlEvents events) {
    objc::send<void, std::weak_ptr<objc::NSObject>, objc::SEL, UIControlEvents>(this, kAddTargetSelector, std::move(target),
                                                                                  action, events);
}

void UIControl::addTargetEntry(std::weak_ptr<objc::NSObject> target, objc::SEL action, UIControlEvents events) {
    auto same = [&](const TargetAction& entry) {
        // Neither owner ordering before the other means the same owner, a test that still works
        // once the target has died.
        return !entry.target.owner_before(target) && !target.owner_before(entry.target) && entry.action == action;
    };
    for (auto& entry : targetActions_) {
        if (same(entry)) {
            // Adding a touchDown pair (1) again for touchUpInside (64) leaves one entry with 65,
            // so each event sends the action once.
            entry.events.rawValue |= events.rawValue;
            return;
        }
    }
    targetActions_.push_back(TargetAction{std::move(target), std::move(action), events});
}

UIControlState UIControl::state() const {
    // A control both disabled and selected reports disabled.
    if (!enabled_) return UIControlState::disabled;
    return selected_ ? UIControlState::selected : UIControlState::normal;
}

void UIControl::sendActionsFor(UIControlEvents events) {
    // A copy: an action may add or remove targets.
    std::vector<TargetAction> actions = targetActions_;
    // Null when no shared owner exists, in which case nothing is held.
    auto keepAlive = weak_from_this().lock();  // an action may drop the last owner
    for (const auto& entry : actions) {
        if (!entry.events.intersects(events)) continue;
        // Locked only when its turn comes, so a target destroyed by an earlier action is skipped.
        if (auto target = entry.target.lock()) objc::send<void, objc::id>(target.get(), entry.action, this);
    }
}

}  // namespace platform::uikit
