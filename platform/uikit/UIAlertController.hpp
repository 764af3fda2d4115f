#pragma once
// An alert: a title, a message and buttons. A test or the demo taps a button with
// `triggerAction`, which closes the alert and then runs the button's handler, as a tap would.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/UIAlertAction.hpp"
#include "platform/uikit/UIViewController.hpp"

namespace platform::uikit {

enum class UIAlertControllerStyle { actionSheet = 0, alert = 1 };

class UIAlertController : public UIViewController {
public:
    static std::shared_ptr<UIAlertController> make(std::optional<std::string> title, std::optional<std::string> message,
                                                   UIAlertControllerStyle style) {
        return std::make_shared<UIAlertController>(std::move(title), std::move(message), style);
    }
    UIAlertController(std::optional<std::string> title, std::optional<std::string> message, UIAlertControllerStyle style)
        : UIViewController(classObject()), message_(std::move(message)), style_(style) {
        setTitle(std::move(title));
    }

    static objc::Class* classObject();
    const std::optional<std::string>& message() const { return message_; }
    UIAlertControllerStyle preferredStyle() const { return style_; }

    void addAction(std::shared_ptr<UIAlertAction> action);
    const std::vector<std::shared_ptr<UIAlertAction>>& actions() const { return actions_; }

    /// Taps the button with that title (the first, when several share it). False when there is
    /// none.
    bool triggerAction(const std::string& title);

private:
    std::optional<std::string> message_;
    UIAlertControllerStyle style_;
    std::vector<std::shared_ptr<UIAlertAction>> actions_;
};

}  // namespace platform::uikit
