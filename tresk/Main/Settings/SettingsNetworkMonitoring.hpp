#pragma once
// What the settings request creator and the response parser see of a settings measurement.
#include "tresk/Main/Settings/SettingsRequestMonitoring.hpp"
#include "tresk/Main/Settings/SettingsResponseMonitoring.hpp"

namespace tresk {

class SettingsNetworkMonitoring : public SettingsRequestMonitoring, public SettingsResponseMonitoring {};

}  // namespace tresk
