/*
 * Stores the tracking settings of views and builds the event data of a tapped element from them.
 * The accessors read and write associated values, found by the address of a key variable.
 * autoTrackingData gathers the view's own settings through elementData, then walks the responder
 * chain for the parent controller's name and the superviews for the section and its group. It
 * reads all this at call time, so settings must be in place before the tap is logged. The logger
 * for view events is a process-wide slot, also kept here.
 */
#include "tresk/Main/Swizzling/UIViewAutoTracking.hpp"

#include "platform/foundation/DecimalText.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/UIButton.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "tresk/Main/DefaultEvents/AnalyticsLogger.hpp"
#include "tresk/Main/Swizzling/AssociatedValues.hpp"
#include "tresk/Main/Swizzling/AutoTrackingCollaborators.hpp"
#include "tresk/Main/Swizzling/CollaboratorSlot.hpp"
#include "tresk/Main/Swizzling/UIViewControllerAutoTracking.hpp"

namespace tresk {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::uikit::UIView;

namespace {

// The address is the key, not the value, so a property needs a variable of its own: two properties
// sharing one would overwrite each other.
char autoTrackingOptBehaviorAssociationKey = 0;
char shouldAutoTrackAssociationKey = 0;
char elementNameAssociationKey = 0;
char additionalDataAssociationKey = 0;
char additionaIDsAssociationKey = 0;
char trackingSectionAssociationKey = 0;
char trackingSectionGroupAssociationKey = 0;

// Never destroyed (held by reference): main-thread work may still reach them during exit.
CollaboratorSlot<EventLogging, AnalyticsLogger>& gLogger = *new CollaboratorSlot<EventLogging, AnalyticsLogger>();

// Setting no logger makes the next viewLogger() call build a fresh AnalyticsLogger.
const platform::testing::ResetHook resetLogger([] { AutoTrackingCollaborators::setViewLogger(nullptr); });

}  // namespace

AutoEventsOptBehavior UIViewAutoTracking::optBehavior(platform::objc::Class* cls) {
    return classOptBehavior(cls, &autoTrackingOptBehaviorAssociationKey);
}

void UIViewAutoTracking::setOptBehavior(platform::objc::Class* cls, AutoEventsOptBehavior behavior) {
    setClassOptBehavior(cls, &autoTrackingOptBehaviorAssociationKey, behavior);
}

bool UIViewAutoTracking::ov_shouldAutoTrack(const UIView& view) {
    // Tests whether a value is stored, not whether it is true: a stored false is returned as
    // false, even when the class default would say true.
    if (auto value = associatedValue<bool>(view, &shouldAutoTrackAssociationKey)) return *value;
    return optBehavior(view.objcClass()) == AutoEventsOptBehavior::optOut;
}

// Takes a plain bool, so this setter has no way back to the class default once a value is stored.
void UIViewAutoTracking::setOv_shouldAutoTrack(UIView& view, bool value) {
    setAssociatedValue<bool>(view, &shouldAutoTrackAssociationKey, value);
}

std::optional<std::string> UIViewAutoTracking::ov_elementName(const UIView& view) {
    return associatedValue<std::string>(view, &elementNameAssociationKey);
}
void UIViewAutoTracking::setOv_elementName(UIView& view, std::optional<std::string> value) {
    setAssociatedValue(view, &elementNameAssociationKey, std::move(value));
}
std::optional<Dictionary> UIViewAutoTracking::ov_additionalProperties(const UIView& view) {
    return associatedValue<Dictionary>(view, &additionalDataAssociationKey);
}
void UIViewAutoTracking::setOv_additionalProperties(UIView& view, std::optional<Dictionary> value) {
    setAssociatedValue(view, &additionalDataAssociationKey, std::move(value));
}
std::optional<Dictionary> UIViewAutoTracking::ov_additionalIDs(const UIView& view) {
    return associatedValue<Dictionary>(view, &additionaIDsAssociationKey);
}
void UIViewAutoTracking::setOv_additionalIDs(UIView& view, std::optional<Dictionary> value) {
    setAssociatedValue(view, &additionaIDsAssociationKey, std::move(value));
}
std::optional<std::string> UIViewAutoTracking::ov_trackingSection(const UIView& view) {
    return associatedValue<std::string>(view, &trackingSectionAssociationKey);
}
void UIViewAutoTracking::setOv_trackingSection(UIView& view, std::optional<std::string> value) {
    setAssociatedValue(view, &trackingSectionAssociationKey, std::move(value));
}
std::optional<std::string> UIViewAutoTracking::ov_trackingSectionGroup(const UIView& view) {
    return associatedValue<std::string>(view, &trackingSectionGroupAssociationKey);
}
void UIViewAutoTracking::setOv_trackingSectionGroup(UIView& view, std::optional<std::string> value) {
    setAssociatedValue(view, &trackingSectionGroupAssociationKey, std::move(value));
}

// The cast also accepts subclasses of UIButton.
AutoTrackingElementType UIViewAutoTracking::elementType(const UIView& view) {
    return dynamic_cast<const platform::uikit::UIButton*>(&view) ? AutoTrackingElementType::button
                                                                  : AutoTrackingElementType::view;
}

// The empty text and none differ in the event: a plain view gets an empty "value", while a button
// with neither title nor image name gets no "value" entry.
std::optional<std::string> UIViewAutoTracking::elementValue(const UIView& view) {
    auto* button = dynamic_cast<const platform::uikit::UIButton*>(&view);
    if (!button) return std::string();
    if (button->titleLabelText()) return button->titleLabelText();
    return button->imageAssetName();
}

std::optional<std::string> UIViewAutoTracking::coordinatesString(const UIView& view) {
    auto superview = view.superview();
    if (!superview) return std::nullopt;
    // A frame is given in its superview's coordinates, so the superview does the converting; a
    // null target means the window. An origin of (10, 20) in an unscrolled, unscaled superview
    // placed at (5, 100) in the window gives "(15.00, 120.00)".
    auto point = superview->convert(view.frame().origin, nullptr);
    // Written with a "." in every locale, as the rest of the event data is.
    return "(" + platform::foundation::fixedDecimal(point.x, 2) + ", " + platform::foundation::fixedDecimal(point.y, 2) + ")";
}

Dictionary UIViewAutoTracking::elementData(const UIView& view) {
    Dictionary element;
    if (auto coordinates = coordinatesString(view)) element["coordinates"] = *coordinates;
    // The enumerator's number goes into the event, so renumbering AutoTrackingElementType would
    // change the logged data.
    element["type"] = Value::integer(static_cast<std::int64_t>(elementType(view)));
    if (auto name = ov_elementName(view)) element["name"] = *name;
    if (auto value = elementValue(view)) element["value"] = *value;
    return element;
}

Dictionary UIViewAutoTracking::autoTrackingData(const UIView& view) {
    Dictionary data;
    data["element"] = elementData(view);
    // Stops at the first controller met; a view outside a controller's responder chain gets no
    // "parent" entry.
    for (auto responder = view.nextResponder(); responder; responder = responder->nextResponder()) {
        if (auto* controller = dynamic_cast<platform::uikit::UIViewController*>(responder.get())) {
            data["parent"] = UIViewControllerAutoTracking::resolvedTrackingName(*controller);
            break;
        }
    }
    std::optional<std::string> section;
    std::optional<std::string> group;
    // Starts at the superview, so a section set on the tapped view itself does not count for it.
    // The two values are sought separately and may come from different ancestors: with section
    // "cart" on the superview, and section "shop" and group "main" one level up, the result is
    // "cart" and "main". The walk ends early once both are found.
    for (auto ancestor = view.superview(); ancestor && !(section && group); ancestor = ancestor->superview()) {
        if (!section) section = ov_trackingSection(*ancestor);
        if (!group) group = ov_trackingSectionGroup(*ancestor);
    }
    if (section) data["section"] = *section;
    if (group) data["section_group"] = *group;
    // Nested under a key of its own rather than merged, so the app's entries cannot overwrite
    // "element" or "parent".
    if (auto properties = ov_additionalProperties(view)) data["additional_properties"] = *properties;
    if (auto ids = ov_additionalIDs(view)) data["additional_ids"] = *ids;
    return data;
}

// Defined here because the slot is private to this file; the controllers' counterparts sit beside
// their own slots in UIViewControllerAutoTracking.cpp. The returned pointer keeps the logger alive
// even if it is replaced during use.
std::shared_ptr<EventLogging> AutoTrackingCollaborators::viewLogger() { return gLogger.get(); }
void AutoTrackingCollaborators::setViewLogger(std::shared_ptr<EventLogging> logger) { gLogger.set(std::move(logger)); }

}  // namespace tresk
