#include "tresk/DB/Protocols/UserDefaultsRuntimeCategory.hpp"

#include <memory>

#include "platform/foundation/UserDefaults.hpp"
#include "platform/objc/Runtime.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"

namespace tresk {

platform::objc::Class* UserDefaultsRuntimeCategory::runtimeClass() {
    using Suite = std::shared_ptr<platform::foundation::UserDefaults>;
    static platform::objc::Class* cls = [] {
        auto* preferences = platform::objc::Runtime::defineClass("UserDefaults", platform::objc::NSObject::classObject(), {});
        platform::objc::Runtime::addCategory(
            preferences, {{"ovanalytics_userDefaults", platform::objc::imp<Suite>([](platform::objc::id) {
                               return PlatformUserDefaults::ovanalytics()->suite();
                           }),
                           ""}});
        return preferences;
    }();
    return cls;
}

namespace {
// Registered when the library is loaded, as a category is, so the property is there before any
// library call.
[[maybe_unused]] platform::objc::Class* const registeredAtLoad = UserDefaultsRuntimeCategory::runtimeClass();
}  // namespace

platform::objc::id UserDefaultsRuntimeCategory::receiver() {
    // Class objects live for the process; so does the one object class messages go to.
    static platform::objc::NSObject* object = new platform::objc::NSObject(runtimeClass());
    return object;
}

}  // namespace tresk
