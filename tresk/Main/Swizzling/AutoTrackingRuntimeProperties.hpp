#pragma once
// The auto-tracking properties as the object runtime sees them: views and controllers answer
// "ov_elementName", "setOv_elementName:" and the others (and views the read-only "elementType"
// and "elementValue"), each calling the accessor of UIViewAutoTracking or
// UIViewControllerAutoTracking. They are added to the platform's classes when the library loads.
#include <vector>

#include "platform/objc/Class.hpp"

namespace tresk {

struct AutoTrackingRuntimeProperties {
    static std::vector<platform::objc::MethodDescription> viewMethods();
    static std::vector<platform::objc::MethodDescription> controllerMethods();
};

}  // namespace tresk
