#pragma once
// A headless view controller: a lazily made root view and the chain of controllers presented
// from it. Loading the view and the appearance calls are sent through the runtime
// ("viewDidLoad", "viewWillAppear:", ...), so a host class's own implementation (and any
// exchanged one) runs; the base implementations call the C++ virtuals of the same names, which
// stand-in subclasses override. Presentation is immediate (no animation); completions run
// before the call returns. A controller inside a navigation controller presents from it, as the
// platform's presentation context does. Main thread only, like the platform's.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/objc/Class.hpp"
#include "platform/uikit/UIResponder.hpp"
#include "platform/uikit/UIView.hpp"

namespace platform::uikit {

class UINavigationController;
class UINavigationItem;

class UIViewController : public UIResponder, public std::enable_shared_from_this<UIViewController> {
public:
    static constexpr const char* kViewDidLoadSelector = "viewDidLoad";
    static constexpr const char* kViewWillAppearSelector = "viewWillAppear:";
    static constexpr const char* kViewDidAppearSelector = "viewDidAppear:";
    static constexpr const char* kViewWillDisappearSelector = "viewWillDisappear:";
    static constexpr const char* kViewDidDisappearSelector = "viewDidDisappear:";

    static objc::Class* classObject();
    static std::shared_ptr<UIViewController> make() { return std::make_shared<UIViewController>(); }
    /// A controller of a host class derived from "UIViewController"; any other class gives a
    /// plain controller.
    static std::shared_ptr<UIViewController> make(objc::Class* cls) { return std::make_shared<UIViewController>(cls); }
    UIViewController() : UIViewController(classObject()) {}
    explicit UIViewController(objc::Class* cls);
    ~UIViewController() override = default;

    /// Loads the view on first use (`loadView`), then sends "viewDidLoad".
    std::shared_ptr<UIView> view();
    bool isViewLoaded() const { return static_cast<bool>(view_); }
    /// Makes the root view; the default is a plain view. An override calls `setView`.
    virtual void loadView();
    void setView(std::shared_ptr<UIView> view);

    /// What the runtime messages above run by default; overrides call the base first.
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool) {}
    virtual void viewDidAppear(bool) {}
    virtual void viewWillDisappear(bool) {}
    virtual void viewDidDisappear(bool) {}
    /// Sends one appearance message ("viewWillAppear:" and the others) through the runtime.
    void sendAppearance(const char* selector, bool animated);

    /// The navigation controller whose stack holds this controller, or nullptr.
    std::shared_ptr<UINavigationController> navigationController() const { return navigationController_.lock(); }
    /// Made on first use.
    const std::shared_ptr<UINavigationItem>& navigationItem();
    /// Pushes `controller` on this controller's navigation controller, else presents it.
    virtual void show(const std::shared_ptr<UIViewController>& controller, const std::shared_ptr<UIViewController>& sender);

    const std::optional<std::string>& title() const { return title_; }
    void setTitle(std::optional<std::string> title) { title_ = std::move(title); }

    /// The view's superview, else the presenting controller.
    std::shared_ptr<UIResponder> nextResponder() const override;

    /// The controller this one (or, inside a navigation controller, that one) presents, or nullptr.
    std::shared_ptr<UIViewController> presentedViewController() const;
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
    friend class UINavigationController;

    std::shared_ptr<UIView> view_;
    std::shared_ptr<UINavigationItem> navigationItem_;
    std::weak_ptr<UINavigationController> navigationController_;
    std::optional<std::string> title_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
};

}  // namespace platform::uikit
