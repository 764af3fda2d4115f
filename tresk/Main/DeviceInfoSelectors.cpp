#include "tresk/Main/DeviceInfoSelectors.hpp"

#include <cstdint>
#include <string>

#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/Runtime.hpp"
#include "tresk/Main/DeviceInfo.hpp"

namespace tresk {

using platform::objc::classMethod;

// Each message reads the shared instance at the time, as a call to `DeviceInfo::shared()` would.
platform::objc::Class* DeviceInfoSelectors::runtimeClass() {
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "DeviceInfo", platform::objc::NSObject::classObject(),
        {
            classMethod<platform::objc::id>("shared", [] { return shared(); }),
            classMethod<std::int64_t>("dpi", [] { return DeviceInfo::shared()->dpi(); }),
            classMethod<std::string>("platformString", [] { return DeviceInfo::shared()->platformString(); }),
            classMethod<bool>("isTablet", [] { return DeviceInfo::shared()->isTablet(); }),
        });
    return cls;
}

platform::objc::id DeviceInfoSelectors::shared() {
    // Class objects live for the process; so does the one object standing for the shared instance.
    static auto* object = new platform::objc::NSObject(runtimeClass());
    return object;
}

namespace {
// Registered when the library is loaded, so the class is there before any library call.
[[maybe_unused]] platform::objc::Class* const registeredAtLoad = DeviceInfoSelectors::runtimeClass();
}  // namespace

}  // namespace tresk
