#pragma once
// Screen openings as "ov_open" events. `enableAutoTracking` exchanges the controllers'
// "viewDidLoad" once, so that after a controller's own view loading (as far as it reaches the
// base class's) the screen is saved as the current navigation source and then logged.
// Controllers of the platform's own classes (names starting "UI" or "_UI") are skipped. The
// properties are associated values, with their own keys; the class-level default that counts
// is the one set on the base controller class, for every controller. Main thread.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "tresk/Main/Swizzling/AutoEventsOptBehavior.hpp"
#include "tresk/OVTreskExport.hpp"

namespace tresk {

struct UIViewControllerAutoTracking {
    using UIViewController = platform::uikit::UIViewController;
    using Dictionary = platform::foundation::Dictionary;

    static constexpr const char* kSwizzleViewDidLoadSelector = "swizzle_viewDidLoad";

    OV_TRESK_API static void enableAutoTracking();
    static bool isSwizzled();

    /// The setting made on the class object `cls`; optOut when never set. Only the one made on
    /// the base controller class counts for tracking: settings are not inherited.
    OV_TRESK_API static AutoEventsOptBehavior optBehavior(platform::objc::Class* cls);
    OV_TRESK_API static void setOptBehavior(platform::objc::Class* cls, AutoEventsOptBehavior behavior);

    /// When never set: whether the base class's setting is optOut.
    OV_TRESK_API static bool ov_shouldAutoTrack(const UIViewController& controller);
    OV_TRESK_API static void setOv_shouldAutoTrack(UIViewController& controller, bool value);
    OV_TRESK_API static std::optional<std::string> ov_trackingName(const UIViewController& controller);
    OV_TRESK_API static void setOv_trackingName(UIViewController& controller, std::optional<std::string> value);
    OV_TRESK_API static std::optional<Dictionary> ov_additionalProperties(const UIViewController& controller);
    OV_TRESK_API static void setOv_additionalProperties(UIViewController& controller, std::optional<Dictionary> value);
    OV_TRESK_API static std::optional<Dictionary> ov_additionalIDs(const UIViewController& controller);
    OV_TRESK_API static void setOv_additionalIDs(UIViewController& controller, std::optional<Dictionary> value);

    /// `ov_trackingName`, else the runtime class name after its last ".".
    static std::string resolvedTrackingName(const UIViewController& controller);
    /// {"additional_properties", "additional_ids", "element": {"type": "controller", "name", "value": title}}.
    static Dictionary autoTrackingData(const UIViewController& controller);

    /// What runs after the controller's own view loading: save the source, then log.
    static void autoSaveSource(const UIViewController& controller);
    static void autoTrack(const UIViewController& controller);
};

}  // namespace tresk
