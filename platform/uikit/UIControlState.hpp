#pragma once
// The state of a control that per-state properties (a button's titles) are kept for, with the
// platform's raw values.
namespace platform::uikit {

enum class UIControlState : unsigned long { normal = 0, highlighted = 1, disabled = 2, selected = 4 };

}  // namespace platform::uikit
