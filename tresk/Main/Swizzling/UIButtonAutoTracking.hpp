#pragma once
// Button taps as "ov_click" events. `enableAutoTracking` exchanges the buttons' add-target
// message once for one that also adds the button itself, with the action "autoTrack", for
// the same control events; nothing is tracked before it is called. Main thread.
#include "platform/uikit/UIButton.hpp"
#include "tresk/OVTreskExport.hpp"

namespace tresk {

struct UIButtonAutoTracking {
    static constexpr const char* kSwizzleAddTargetSelector = "swizzle_addTarget:action:for:";
    static constexpr const char* kAutoTrackSelector = "autoTrack";

    OV_TRESK_API static void enableAutoTracking();
    static bool isSwizzled();
    /// Logs the button's tracking data as "ov_click", unless switched off for it or its
    /// accessibility identifier is "do-not-auto-track".
    static void autoTrack(platform::uikit::UIButton& button);
};

}  // namespace tresk
