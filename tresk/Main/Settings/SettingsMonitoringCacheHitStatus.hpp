#pragma once
// Whether a settings measurement was served from the local cache ("local") or not ("miss").
#include <optional>
#include <string_view>

namespace tresk {

enum class SettingsMonitoringCacheHitStatus { available, unavailable };

std::string_view stringValue(SettingsMonitoringCacheHitStatus value);
std::optional<SettingsMonitoringCacheHitStatus> settingsMonitoringCacheHitStatusFrom(std::string_view text);

}  // namespace tresk
