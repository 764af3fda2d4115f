#pragma once
// The location resolver's face towards the settings, request-monitoring and debug-console code.
#include "tresk/Main/Protocols/OVSettingsHandlerLocationSaving.hpp"
#include "tresk/Main/Protocols/OVSettingsRequestLocationResolving.hpp"

namespace tresk {

class OVSettingsLocationProviding : public OVSettingsRequestLocationResolving, public OVSettingsHandlerLocationSaving {};

}  // namespace tresk
