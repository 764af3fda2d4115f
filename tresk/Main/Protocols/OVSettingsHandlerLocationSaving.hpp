#pragma once
// Where the settings reply (and the debug console's country picker) hand a country code or
// coordinates in.
#include <string>

namespace tresk {

/// Thread: the settings handler's queue, or the main thread (the picker). Callback: none. Overlap: yes.
class OVSettingsHandlerLocationSaving {
public:
    virtual ~OVSettingsHandlerLocationSaving() = default;
    virtual void didReceiveCountryCode(const std::string& countryCode) = 0;
    /// Decimal texts with a "." point.
    virtual void didReceiveLatitude(const std::string& latitude, const std::string& longitude) = 0;
};

}  // namespace tresk
