/*
 * Presents a simple alert from a given controller and finds the controller currently on top, which
 * can serve as that receiver.
 */
#include "tresk/Main/Categories/UIViewControllerPresentation.hpp"

#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIWindow.hpp"

namespace tresk {

using namespace platform::uikit;

void showAlert(const std::shared_ptr<UIViewController>& receiver, std::optional<std::string> title,
               std::optional<std::string> message, std::function<void()> completion) {
    // Without a receiver nothing is shown and the completion is not called, so a caller must not
    // count on it in that case.
    if (!receiver) return;
    auto alert = UIAlertController::make(std::move(title), std::move(message), UIAlertControllerStyle::alert);
    alert->addAction(UIAlertAction::make("OK", UIAlertActionStyle::defaultStyle, [completion = std::move(completion)](const UIAlertAction&) {
        if (completion) completion();
    }));
    receiver->showDetailViewController(alert, receiver);
}

std::shared_ptr<UIViewController> topPresentedViewController() {
    auto window = UIApplication::shared().keyWindow();
    if (!window) return nullptr;
    auto controller = window->rootViewController();
    if (!controller) return nullptr;
    while (auto presented = controller->presentedViewController()) controller = std::move(presented);
    return controller;
}

}  // namespace tresk
