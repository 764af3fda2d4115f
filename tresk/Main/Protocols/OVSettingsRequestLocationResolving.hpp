#pragma once
// What the settings request needs to know about the country: the code, and whether it came
// from the device's own position. Callable from any thread.
#include <string>

namespace tresk {

class OVSettingsRequestLocationResolving {
public:
    virtual ~OVSettingsRequestLocationResolving() = default;
    virtual bool locationResolvedFromGps() = 0;
    virtual std::string countryCode() = 0;
};

}  // namespace tresk
