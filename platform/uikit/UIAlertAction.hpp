/*
 * Holds a button's title, style and handler, set once at construction; the alert controller finds
 * the action by its title and calls the handler with the action itself.
 */
#pragma once
// One button of an alert controller.
#include <functional>
#include <memory>
#include <string>

namespace platform::uikit {

enum class UIAlertActionStyle { defaultStyle = 0, cancel = 1, destructive = 2 };

class UIAlertAction {
public:
    using Handler = std::function<void(const UIAlertAction&)>;

    static std::shared_ptr<UIAlertAction> make(std::string title, UIAlertActionStyle style, Handler handler = {}) {
        return std::make_shared<UIAlertAction>(std::move(title), style, std::move(handler));
    }
    UIAlertAction(std::string title, UIAlertActionStyle style, Handler handler)
        : title_(std::move(title)), style_(style), handler_(std::move(handler)) {}

    const std::string& title() const { return title_; }
    UIAlertActionStyle style() const { return style_; }
    // Empty when make was called without one, so test it before calling: an empty std::function
    // throws.
    const Handler& handler() const { return handler_; }

private:
    std::string title_;
    UIAlertActionStyle style_;
    Handler handler_;
};

}  // namespace platform::uikit
