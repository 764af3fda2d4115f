#pragma once
// A gesture recogniser attached to a view, with target-action pairs that receive the
// recogniser. Targets are held weakly; the view holds its recognisers, a recogniser its view
// weakly. `recognize` is what the driver calls when its gesture happened on the view.
#include <memory>
#include <vector>

#include "platform/objc/Implementation.hpp"
#include "platform/objc/NSObject.hpp"

namespace platform::uikit {

class UIView;

class UIGestureRecognizer : public objc::NSObject {
public:
    static objc::Class* classObject();
    UIGestureRecognizer(std::weak_ptr<objc::NSObject> target, objc::SEL action)
        : UIGestureRecognizer(classObject(), std::move(target), std::move(action)) {}
    UIGestureRecognizer(objc::Class* cls, std::weak_ptr<objc::NSObject> target, objc::SEL action);

    void addTarget(std::weak_ptr<objc::NSObject> target, objc::SEL action);
    std::shared_ptr<UIView> view() const { return view_.lock(); }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    /// Sends every action whose target lives, when enabled and attached to a view.
    void recognize();

private:
    friend class UIView;
    struct TargetAction {
        std::weak_ptr<objc::NSObject> target;
        objc::SEL action;
    };

    std::vector<TargetAction> targets_;
    std::weak_ptr<UIView> view_;
    bool enabled_ = true;
};

}  // namespace platform::uikit
