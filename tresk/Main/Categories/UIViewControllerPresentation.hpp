#pragma once
// A one-button alert, and the topmost presented view controller. Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/UIViewController.hpp"

namespace tresk {

/// Shows an alert with one "OK" button over `receiver`; tapping it calls `completion` when
/// there is one.
void showAlert(const std::shared_ptr<platform::uikit::UIViewController>& receiver, std::optional<std::string> title,
               std::optional<std::string> message, std::function<void()> completion);

/// The key window's root controller followed through its presented controllers to the last
/// one; nullptr without a key window or root controller.
std::shared_ptr<platform::uikit::UIViewController> topPresentedViewController();

}  // namespace tresk
