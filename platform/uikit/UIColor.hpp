#pragma once
// A colour as red, green, blue and alpha in 0...1, with the few named colours the screens use.
namespace platform::uikit {

struct UIColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    static constexpr UIColor white() { return {1, 1, 1, 1}; }
    static constexpr UIColor lightGray() { return {2.0 / 3, 2.0 / 3, 2.0 / 3, 1}; }
    static constexpr UIColor gray() { return {0.5, 0.5, 0.5, 1}; }
    /// The light-appearance value of the grouped-table background.
    static constexpr UIColor systemGroupedBackground() { return {242.0 / 255, 242.0 / 255, 247.0 / 255, 1}; }

    bool operator==(const UIColor&) const = default;
};

}  // namespace platform::uikit
