#pragma once
// Layout priorities and the axes they apply to, with the platform's values.
namespace platform::uikit {

enum class UILayoutConstraintAxis : long { horizontal = 0, vertical = 1 };

struct UILayoutPriority {
    static constexpr float required = 1000;
    static constexpr float defaultHigh = 750;
    static constexpr float defaultLow = 250;
};

}  // namespace platform::uikit
