#pragma once
// Whether the app was on screen when a settings measurement started.
#include <optional>
#include <string_view>

namespace tresk {

enum class SettingsMonitoringAppVisibility { visible, hidden, closed };

std::string_view stringValue(SettingsMonitoringAppVisibility value);
std::optional<SettingsMonitoringAppVisibility> settingsMonitoringAppVisibilityFrom(std::string_view text);

}  // namespace tresk
