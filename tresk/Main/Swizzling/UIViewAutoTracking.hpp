#pragma once
// The auto-tracking properties of views and the tracking data of a tapped element. The
// properties are associated values on the view (retaining, atomic); the class-level default
// is associated with the class object itself, so it holds for views of exactly that class.
// A value of an unexpected type reads as absent. Main thread, like the views.
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Value.hpp"
#include "platform/objc/Class.hpp"
#include "platform/uikit/UIView.hpp"
#include "tresk/Main/Swizzling/AutoEventsOptBehavior.hpp"
#include "tresk/Main/Swizzling/AutoTrackingElementType.hpp"
#include "tresk/OVTreskExport.hpp"

namespace tresk {

struct UIViewAutoTracking {
    using UIView = platform::uikit::UIView;
    using Dictionary = platform::foundation::Dictionary;

    /// The default for views of exactly `cls`; optOut when never set.
    OV_TRESK_API static AutoEventsOptBehavior optBehavior(platform::objc::Class* cls);
    OV_TRESK_API static void setOptBehavior(platform::objc::Class* cls, AutoEventsOptBehavior behavior);

    /// When never set: whether the view's own class is optOut.
    OV_TRESK_API static bool ov_shouldAutoTrack(const UIView& view);
    OV_TRESK_API static void setOv_shouldAutoTrack(UIView& view, bool value);
    OV_TRESK_API static std::optional<std::string> ov_elementName(const UIView& view);
    OV_TRESK_API static void setOv_elementName(UIView& view, std::optional<std::string> value);
    OV_TRESK_API static std::optional<Dictionary> ov_additionalProperties(const UIView& view);
    OV_TRESK_API static void setOv_additionalProperties(UIView& view, std::optional<Dictionary> value);
    OV_TRESK_API static std::optional<Dictionary> ov_additionalIDs(const UIView& view);
    OV_TRESK_API static void setOv_additionalIDs(UIView& view, std::optional<Dictionary> value);
    OV_TRESK_API static std::optional<std::string> ov_trackingSection(const UIView& view);
    OV_TRESK_API static void setOv_trackingSection(UIView& view, std::optional<std::string> value);
    OV_TRESK_API static std::optional<std::string> ov_trackingSectionGroup(const UIView& view);
    OV_TRESK_API static void setOv_trackingSectionGroup(UIView& view, std::optional<std::string> value);

    /// Button for buttons, else view.
    static AutoTrackingElementType elementType(const UIView& view);
    /// Views: the empty text. Buttons: the title, else the image's asset name, else none.
    static std::optional<std::string> elementValue(const UIView& view);

    /// The data of an "ov_click": "element" {"coordinates", "type", "name", "value"}, "parent"
    /// (the first controller up the responder chain), "section" and "section_group" (nearest
    /// ancestors that have them), "additional_properties", "additional_ids".
    OV_TRESK_API static Dictionary autoTrackingData(const UIView& view);
    static Dictionary elementData(const UIView& view);
    /// "(x, y)" of the frame's origin in window coordinates; none without a superview.
    static std::optional<std::string> coordinatesString(const UIView& view);
};

}  // namespace tresk
