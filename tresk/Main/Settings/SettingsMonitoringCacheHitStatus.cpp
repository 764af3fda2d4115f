/*
 * Converts the cache hit status to its text and back.
 */
#include "tresk/Main/Settings/SettingsMonitoringCacheHitStatus.hpp"

namespace tresk {

std::string_view stringValue(SettingsMonitoringCacheHitStatus value) {
    return value == SettingsMonitoringCacheHitStatus::available ? "local" : "miss";
}

std::optional<SettingsMonitoringCacheHitStatus> settingsMonitoringCacheHitStatusFrom(std::string_view text) {
    // These literals must equal those in stringValue(), or a written status would not read back;
    // other text gives nullopt.
    if (text == "local") return SettingsMonitoringCacheHitStatus::available;
    if (text == "miss") return SettingsMonitoringCacheHitStatus::unavailable;
    return std::nullopt;
}

}  // namespace tresk
