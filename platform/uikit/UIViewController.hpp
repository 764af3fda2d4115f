#pragma once
// A headless view controller: a lazily made root view and the chain of controllers presented
// from it. Loading the view sends "viewDidLoad" through the runtime, so a host class's own
// implementation (and any exchanged one) runs. Presentation is immediate (no animation);
// completions run before the call returns. Main thread only, like the platform's.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/objc/Class.hpp"
#include "platform/uikit/UIResponder.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    static constexpr const char* kViewDidLoadSelector = "viewDidLoad";

    static objc::Class* classObject();
    static std::shared_ptr<UIViewController> make() { return std::make_shared<UIViewController>(); }
    /// A controller of a host class derived from "UIViewController"; any other class gives a
    /// plain controller.
    static std::shared_ptr<UIViewController> make(objc::Class* cls) { return std::make_shared<UIViewController>(cls); }
    UIViewController() : UIViewController(classObject()) {}
    explicit UIViewController(objc::Class* cls);
    ~UIViewController() override = default;

    /// Loads the view on first use, then sends "viewDidLoad".
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

    /// The view's superview, else the presenting controller.
    std::shared_ptr<UIResponder> nextResponder() const override;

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
    std::optional<std::string> title_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
};

}  // namespace platform::uikit
