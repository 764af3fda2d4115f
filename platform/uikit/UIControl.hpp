#pragma once
// A control: a view with a list of target-action pairs. Adding a target is the runtime
// message "addTarget:action:forControlEvents:", so an exchanged implementation sees every
// addition; a pair added again keeps one entry and gains the new events. Targets are held
// weakly. `sendActionsFor` is how a test or the demo acts as a touch would: each matching
// action is sent to its target with the control as the argument, on the calling (main) thread.
#include <memory>
#include <vector>

#include "platform/objc/Implementation.hpp"
#include "platform/uikit/UIControlEvents.hpp"
#include "platform/uikit/UIControlState.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

class UIControl : public UIView {
public:
    /// The argument types of the add-target message, for implementations that replace it.
    using AddTargetFunction = objc::MethodFunction<void, std::weak_ptr<objc::NSObject>, objc::SEL, UIControlEvents>;
    /// An action's implementation receives the control: `imp<void, objc::id>`.
    static constexpr const char* kAddTargetSelector = "addTarget:action:forControlEvents:";

    struct TargetAction {
        std::weak_ptr<objc::NSObject> target;
        objc::SEL action;
        UIControlEvents events;
    };

    static objc::Class* classObject();
    static std::shared_ptr<UIControl> make() { return std::make_shared<UIControl>(); }
    UIControl() : UIControl(classObject()) {}
    explicit UIControl(objc::Class* cls);

    /// Sends "addTarget:action:forControlEvents:" to this control.
    void addTarget(std::weak_ptr<objc::NSObject> target, const objc::SEL& action, UIControlEvents events);
    void sendActionsFor(UIControlEvents events);

    /// A disabled control ignores taps (see UIDriver); code may still send its actions.
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isSelected() const { return selected_; }
    void setSelected(bool selected) { selected_ = selected; }
    /// Disabled before selected before normal.
    UIControlState state() const;
    std::vector<TargetAction> targetActions() const { return targetActions_; }
    /// A weak reference to this control as a runtime object (empty when no shared owner holds it).
    std::weak_ptr<objc::NSObject> weakObject() { return std::shared_ptr<objc::NSObject>(weak_from_this().lock()); }

private:
    void addTargetEntry(std::weak_ptr<objc::NSObject> target, objc::SEL action, UIControlEvents events);

    std::vector<TargetAction> targetActions_;
    bool enabled_ = true;
    bool selected_ = false;
};

}  // namespace platform::uikit
