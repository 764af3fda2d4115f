/*
 * Converts the app visibility to its text and back.
 */
#include "tresk/Main/Settings/SettingsMonitoringAppVisibility.hpp"

namespace tresk {

std::string_view stringValue(SettingsMonitoringAppVisibility value) {
    switch (value) {
        case SettingsMonitoringAppVisibility::visible: return "visible";
        case SettingsMonitoringAppVisibility::hidden: return "hidden";
        case SettingsMonitoringAppVisibility::closed: return "closed";
    }
    return "";
}

std::optional<SettingsMonitoringAppVisibility> settingsMonitoringAppVisibilityFrom(std::string_view text) {
    // Matching through stringValue() keeps both directions in step, but a new enumerator must also
    // join this list or its text gives nullopt. Case matters: "Visible" matches nothing.
    for (auto v : {SettingsMonitoringAppVisibility::visible, SettingsMonitoringAppVisibility::hidden,
                   SettingsMonitoringAppVisibility::closed}) {
        if (stringValue(v) == text) return v;
    }
    return std::nullopt;
}

}  // namespace tresk
