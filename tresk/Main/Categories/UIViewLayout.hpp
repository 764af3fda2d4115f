#pragma once
// Auto Layout shortcuts for the debug console's rows and cells. Main thread only.
#include <memory>

#include "platform/uikit/UIView.hpp"

namespace tresk {

/// Adds `view` to `receiver` and pins its four edges to the receiver's. The view's translation
/// of autoresizing masks is left as it is.
void pinToEdges(const std::shared_ptr<platform::uikit::UIView>& receiver, const std::shared_ptr<platform::uikit::UIView>& view);

/// A new container that keeps `receiver` centred in it; the container's size comes from outside.
std::shared_ptr<platform::uikit::UIView> centered(const std::shared_ptr<platform::uikit::UIView>& receiver);

/// A new container around `receiver`. Leading and trailing margins are used as given, top and
/// bottom ones negated: 16 left and right and 8 top and bottom inset is asked for with 16, -16,
/// 8, -8.
std::shared_ptr<platform::uikit::UIView> wrapped(const std::shared_ptr<platform::uikit::UIView>& receiver, double leadingMargin,
                                                 double trailingMargin, double bottomMargin, double topMargin);

}  // namespace tresk
