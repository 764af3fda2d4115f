#pragma once
// A text rendering of what a screen shows, for tests, the demo and a person at a terminal: one
// line per thing a user would see, indented by depth. Plain containers and stack views give no
// line of their own; hidden views are left out. A controller renders its navigation bar (when
// it is in a navigation stack or is one), its view, and the alerts and other controllers
// presented over it.
//
//   [Experiments] right: search
//   table
//     row 0: ID: e1 | Name: Test (active) | Variant: none
//   alert: "Please check your internet connection" [OK]
//
// Lines: label "text"; switch "on"/"off"; button "title"; search "text" (placeholder) with
// "cancel" when shown; picker "title of the row shown" (row n of m); table rows as their cells'
// labels joined by " | ", "[checkmark]" at the end; section headers as "section "title"".
#include <memory>
#include <string>

#include "platform/uikit/UIView.hpp"
#include "platform/uikit/UIViewController.hpp"

namespace platform::uikit {

class ViewTreeRenderer {
public:
    static std::string render(const std::shared_ptr<UIView>& view);
    /// Loads the controller's view when it is not loaded yet, as showing it would.
    static std::string render(const std::shared_ptr<UIViewController>& controller);
};

}  // namespace platform::uikit
