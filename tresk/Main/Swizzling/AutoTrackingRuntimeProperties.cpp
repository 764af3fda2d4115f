/*
 * Makes the auto-tracking properties callable by selector on UIView and UIViewController. The
 * getter and setter helpers wrap the accessors of UIViewAutoTracking and
 * UIViewControllerAutoTracking in implementations that first check the receiver. viewMethods and
 * controllerMethods list the wrapped accessors, and a load-time initialiser hands both lists to
 * the runtime. No property values are kept here; reads and writes go straight to the accessors.
 */
#include "tresk/Main/Swizzling/AutoTrackingRuntimeProperties.hpp"

#include <optional>
#include <string>

#include "platform/objc/Runtime.hpp"
#include "platform/uikit/UIView.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "tresk/Main/Swizzling/UIViewAutoTracking.hpp"
#include "tresk/Main/Swizzling/UIViewControllerAutoTracking.hpp"

namespace tresk {
namespace {

using platform::foundation::Dictionary;
using platform::objc::id;
using platform::objc::MethodDescription;
using platform::uikit::UIView;
using platform::uikit::UIViewController;
using Text = std::optional<std::string>;
using OptionalDictionary = std::optional<Dictionary>;

/// The getter of a property; a receiver of another kind gets the type's empty value.
template <class Object, class T>
MethodDescription getter(const char* selector, T (*get)(const Object&)) {
    // The accessor pointer is captured by value, because the implementation runs after getter has
    // returned.
    return {selector, platform::objc::imp<T>([get](id self) {
                // A null or foreign receiver fails the cast and gets T{}: false, none, an empty
                // dictionary, or AutoTrackingElementType::view, whose value is 0.
                auto* object = dynamic_cast<Object*>(self);
                return object ? get(*object) : T{};
            }),
            ""};
}

// A receiver of another kind is left alone and the value is dropped. An empty optional is still
// passed on to the accessor.
template <class Object, class T>
MethodDescription setter(const char* selector, void (*set)(Object&, T)) {
    return {selector, platform::objc::imp<void, T>([set](id self, T value) {
                if (auto* object = dynamic_cast<Object*>(self)) set(*object, std::move(value));
            }),
            ""};
}

// Added when the library loads, as categories are.
[[maybe_unused]] const bool registeredAtLoad = [] {
    // Runs during static initialisation, when globals of other source files may not be built yet,
    // so the method lists must not rely on such globals.
    platform::objc::Runtime::addCategory(UIView::classObject(), AutoTrackingRuntimeProperties::viewMethods());
    platform::objc::Runtime::addCategory(UIViewController::classObject(), AutoTrackingRuntimeProperties::controllerMethods());
    return true;
}();

}  // namespace

// Selectors are matched by exact text: a setter is "set", the property name with its first letter
// in upper case, and a colon for its one argument, as in ov_elementName and setOv_elementName:.
// The last three entries have no setter here because they are only read.
std::vector<MethodDescription> AutoTrackingRuntimeProperties::viewMethods() {
    using V = UIViewAutoTracking;
    return {
        getter<UIView, bool>("ov_shouldAutoTrack", &V::ov_shouldAutoTrack),
        setter<UIView, bool>("setOv_shouldAutoTrack:", &V::setOv_shouldAutoTrack),
        getter<UIView, Text>("ov_elementName", &V::ov_elementName),
        setter<UIView, Text>("setOv_elementName:", &V::setOv_elementName),
        getter<UIView, OptionalDictionary>("ov_additionalProperties", &V::ov_additionalProperties),
        setter<UIView, OptionalDictionary>("setOv_additionalProperties:", &V::setOv_additionalProperties),
        getter<UIView, OptionalDictionary>("ov_additionalIDs", &V::ov_additionalIDs),
        setter<UIView, OptionalDictionary>("setOv_additionalIDs:", &V::setOv_additionalIDs),
        getter<UIView, Text>("ov_trackingSection", &V::ov_trackingSection),
        setter<UIView, Text>("setOv_trackingSection:", &V::setOv_trackingSection),
        getter<UIView, Text>("ov_trackingSectionGroup", &V::ov_trackingSectionGroup),
        setter<UIView, Text>("setOv_trackingSectionGroup:", &V::setOv_trackingSectionGroup),
        getter<UIView, AutoTrackingElementType>("elementType", &V::elementType),
        getter<UIView, Text>("elementValue", &V::elementValue),
        getter<UIView, Dictionary>("autoTrackingData", &V::autoTrackingData),
    };
}

// Some selectors, such as ov_shouldAutoTrack, are also in the view list. They do not clash, as
// each list goes to its own class and casts the receiver to that class.
std::vector<MethodDescription> AutoTrackingRuntimeProperties::controllerMethods() {
    using C = UIViewControllerAutoTracking;
    return {
        getter<UIViewController, bool>("ov_shouldAutoTrack", &C::ov_shouldAutoTrack),
        setter<UIViewController, bool>("setOv_shouldAutoTrack:", &C::setOv_shouldAutoTrack),
        getter<UIViewController, Text>("ov_trackingName", &C::ov_trackingName),
        setter<UIViewController, Text>("setOv_trackingName:", &C::setOv_trackingName),
        getter<UIViewController, OptionalDictionary>("ov_additionalProperties", &C::ov_additionalProperties),
        setter<UIViewController, OptionalDictionary>("setOv_additionalProperties:", &C::setOv_additionalProperties),
        getter<UIViewController, OptionalDictionary>("ov_additionalIDs", &C::ov_additionalIDs),
        setter<UIViewController, OptionalDictionary>("setOv_additionalIDs:", &C::setOv_additionalIDs),
    };
}

}  // namespace tresk
