#pragma once
// A location provider as the object runtime sees it: an object of the runtime class
// "OVSettingsLocationProviding" that answers "locationResolvedFromGps", "countryCode",
// "didReceiveWithCountryCode:" and "didReceiveWithLatitude:longitude:" from the provider behind it.
#include <memory>

#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProviding.hpp"

namespace tresk {

class OVSettingsLocationProvidingSelectors {
public:
    static platform::objc::Class* runtimeClass();
    /// A runtime object that forwards those selectors to `provider`.
    static std::shared_ptr<platform::objc::NSObject> bridge(std::shared_ptr<OVSettingsLocationProviding> provider);
};

}  // namespace tresk
