#pragma once
// Where the settings in memory came from.
#include <cstdint>
#include <optional>

namespace tresk {

enum class OVAnalyticsSettingsType : std::uint32_t { none = 0, cache = 1, server = 2 };

inline std::optional<OVAnalyticsSettingsType> settingsTypeFromRawValue(std::uint32_t raw) {
    if (raw > 2) return std::nullopt;
    return static_cast<OVAnalyticsSettingsType>(raw);
}

}  // namespace tresk
