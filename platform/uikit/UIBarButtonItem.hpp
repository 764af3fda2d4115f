#pragma once
// A button of a navigation bar: a system kind or a title, and one target-action pair. The
// action receives the item. Targets are held weakly. A tap (see UIDriver) reaches the target
// only while the item is enabled.
#include <memory>
#include <optional>
#include <string>

#include "platform/objc/Implementation.hpp"
#include "platform/objc/NSObject.hpp"

namespace platform::uikit {

/// The platform's raw values.
enum class UIBarButtonSystemItem : long {
    done = 0,
    cancel = 1,
    edit = 2,
    save = 3,
    add = 4,
    search = 12,
};

class UIBarButtonItem : public objc::NSObject {
public:
    static objc::Class* classObject();
    static std::shared_ptr<UIBarButtonItem> make(UIBarButtonSystemItem systemItem, std::weak_ptr<objc::NSObject> target,
                                                 objc::SEL action) {
        return std::make_shared<UIBarButtonItem>(systemItem, std::move(target), std::move(action));
    }
    UIBarButtonItem(UIBarButtonSystemItem systemItem, std::weak_ptr<objc::NSObject> target, objc::SEL action);
    UIBarButtonItem(std::string title, std::weak_ptr<objc::NSObject> target, objc::SEL action);

    std::optional<UIBarButtonSystemItem> systemItem() const { return systemItem_; }
    const std::optional<std::string>& title() const { return title_; }
    std::shared_ptr<objc::NSObject> target() const { return target_.lock(); }
    const objc::SEL& action() const { return action_; }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }

    /// What a tap does: sends the action to the target, when enabled and the target lives.
    /// False when nothing was sent.
    bool tap();

private:
    std::optional<UIBarButtonSystemItem> systemItem_;
    std::optional<std::string> title_;
    std::weak_ptr<objc::NSObject> target_;
    objc::SEL action_;
    bool enabled_ = true;
};

}  // namespace platform::uikit
