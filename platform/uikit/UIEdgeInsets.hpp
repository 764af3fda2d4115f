#pragma once
// Distances inward from the four edges of a rectangle.
namespace platform::uikit {

struct UIEdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    bool operator==(const UIEdgeInsets&) const = default;
};

}  // namespace platform::uikit
