#include "tresk/Main/DeviceInfoSelectors.hpp"

#include <cstdint>
#include <string>

#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/Runtime.hpp"
#include "tresk/Main/DeviceInfo.hpp"

namespace tresk {

using platform::objc::bridgedMethod;

platform::objc::Class* DeviceInfoSelectors::runtimeClass() {
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "DeviceInfo", platform::objc::NSObject::classObject(),
        {
            platform::objc::classMethod<platform::objc::id>("shared", [] { return shared(); }),
            bridgedMethod<DeviceInfo, std::int64_t>("dpi", [](DeviceInfo& info) { return info.dpi(); }),
            bridgedMethod<DeviceInfo, std::string>("platformString", [](DeviceInfo& info) { return info.platformString(); }),
            bridgedMethod<DeviceInfo, bool>("isTablet", [](DeviceInfo& info) { return info.isTablet(); }),
        });
    return cls;
}

platform::objc::id DeviceInfoSelectors::shared() {
    // Like the shared instance it stands for, it lives for the process.
    static auto* object = new platform::objc::BridgedObject<DeviceInfo>(runtimeClass(), DeviceInfo::shared());
    return object;
}

namespace {
// Registered when the library is loaded, so the class is there before any library call.
[[maybe_unused]] platform::objc::Class* const registeredAtLoad = DeviceInfoSelectors::runtimeClass();
}  // namespace

}  // namespace tresk
