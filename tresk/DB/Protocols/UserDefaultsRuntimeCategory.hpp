#pragma once
// The library suite as the object runtime sees it: the preferences class "UserDefaults" carries
// the read-only class property "ovanalytics_userDefaults", so code that only speaks to the
// runtime reaches the same suite the library keeps its values in.
#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"

namespace tresk {

class UserDefaultsRuntimeCategory {
public:
    /// The preferences class with the library's property; defined once for the process.
    static platform::objc::Class* runtimeClass();
    /// The class's one object, to send class messages to.
    static platform::objc::id receiver();
};

}  // namespace tresk
