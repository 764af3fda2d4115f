#pragma once
// Device information as the object runtime sees it: a runtime class "DeviceInfo" whose
// "shared" object answers "dpi", "platformString" and "isTablet" from `DeviceInfo::shared()`.
#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"

namespace tresk {

class DeviceInfoSelectors {
public:
    /// Defined once for the process.
    static platform::objc::Class* runtimeClass();
    /// The object standing for the shared instance (also what "shared" gives).
    static platform::objc::id shared();
};

}  // namespace tresk
