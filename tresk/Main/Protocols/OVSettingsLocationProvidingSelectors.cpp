/*
 * Lets code that works through the object runtime call a C++ location provider by selector. The
 * runtime class holds a table that pairs selectors with lambdas, and bridge() wraps a provider in
 * an object of that class, so a message sent to that object ends in the matching provider method.
 */
#include "tresk/Main/Protocols/OVSettingsLocationProvidingSelectors.hpp"

#include <string>

#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/Runtime.hpp"

namespace tresk {

using Provider = OVSettingsLocationProviding;
using platform::objc::bridgedMethod;

platform::objc::Class* OVSettingsLocationProvidingSelectors::runtimeClass() {
    // The static makes the definition run once, however many callers ask. Each colon in a selector
    // stands for one std::string argument, so the two counts have to agree.
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "OVSettingsLocationProviding", platform::objc::NSObject::classObject(),
        {
            bridgedMethod<Provider, bool>("locationResolvedFromGps", [](Provider& p) { return p.locationResolvedFromGps(); }),
            bridgedMethod<Provider, std::string>("countryCode", [](Provider& p) { return p.countryCode(); }),
            bridgedMethod<Provider, void, std::string>("didReceiveWithCountryCode:",
                                                       [](Provider& p, std::string code) { p.didReceiveCountryCode(code); }),
            bridgedMethod<Provider, void, std::string, std::string>(
                "didReceiveWithLatitude:longitude:",
                [](Provider& p, std::string latitude, std::string longitude) { p.didReceiveLatitude(latitude, longitude); }),
        });
    return cls;
}

std::shared_ptr<platform::objc::NSObject> OVSettingsLocationProvidingSelectors::bridge(std::shared_ptr<Provider> provider) {
    return std::make_shared<platform::objc::BridgedObject<Provider>>(runtimeClass(), std::move(provider));
}

namespace {
// Registered when the library is loaded, so the class is there before any library call.
[[maybe_unused]] platform::objc::Class* const registeredAtLoad = OVSettingsLocationProvidingSelectors::runtimeClass();
}  // namespace

}  // namespace tresk
