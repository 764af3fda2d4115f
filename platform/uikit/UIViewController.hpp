#pragma once
// A headless view controller: a lazily made root view and the chain of controllers presented
// from it. Presentation is immediate (no animation); completions run before the call returns.
// Main thread only, like the platform's.
#include <functional>
#include <memory>

#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

class UIViewController : public std::enable_shared_from_this<UIViewController> {
public:
    static std::shared_ptr<UIViewController> make() { return std::make_shared<UIViewController>(); }
    UIViewController() = default;
    virtual ~UIViewController() = default;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }

    /// The controller this one presents, or nullptr.
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    /// The controller that presents this one, or nullptr.
    std::shared_ptr<UIViewController> presentingViewController() const { return presenting_.lock(); }

    /// Presents `controller` over this one. Like the platform, a controller that already presents
    /// one, or one that is already presented elsewhere, refuses: nothing changes and the
    /// completion does not run.
    void present(const std::shared_ptr<UIViewController>& controller, bool animated, std::function<void()> completion = {});
    /// Dismisses what this controller presents (with everything above it), or, when it presents
    /// nothing, this controller itself from its presenter.
    void dismiss(bool animated, std::function<void()> completion = {});
    /// Shows `controller` in the detail position; outside a split view that is a presentation.
    virtual void showDetailViewController(const std::shared_ptr<UIViewController>& controller,
                                          const std::shared_ptr<UIViewController>& sender);

private:
    std::shared_ptr<UIView> view_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
};

}  // namespace platform::uikit
