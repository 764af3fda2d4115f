#pragma once
// What the settings handler sees of a settings measurement: all of it.
#include "tresk/Main/Settings/SettingsCacheMonitoring.hpp"
#include "tresk/Main/Settings/SettingsCallsMonitoring.hpp"
#include "tresk/Main/Settings/SettingsNetworkMonitoring.hpp"

namespace tresk {

class SettingsMonitoring : public SettingsCacheMonitoring, public SettingsCallsMonitoring, public SettingsNetworkMonitoring {
public:
    // Listed by both the cache and the response role.
    using SettingsCacheMonitoring::localCacheHitStatus;
    using SettingsCacheMonitoring::setLocalCacheHitStatus;
};

}  // namespace tresk
