#pragma once
// What the settings request needs to know about the country: the code, and whether it came
// from the device's own position.
#include <string>

namespace tresk {

/// Thread: any (the settings request's). Callback: none. Overlap: yes (thread-safe).
class OVSettingsRequestLocationResolving {
public:
    virtual ~OVSettingsRequestLocationResolving() = default;
    virtual bool locationResolvedFromGps() = 0;
    virtual std::string countryCode() = 0;
};

}  // namespace tresk
