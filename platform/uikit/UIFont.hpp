#pragma once
// A font as far as headless views need one: the system font at a point size.
namespace platform::uikit {

struct UIFont {
    double pointSize = 17;

    static constexpr UIFont systemFontOfSize(double size) { return UIFont{size}; }
    bool operator==(const UIFont&) const = default;
};

}  // namespace platform::uikit
