#pragma once
// The negotiated TLS protocol version of a settings request, made from its wire number.
#include <cstdint>
#include <optional>
#include <string_view>

namespace tresk {

enum class SettingsMonitoringNetworkTLSVersion { tlsV10, tlsV11, tlsV12, tlsV13, dtlsV10, dtlsV12 };

std::string_view stringValue(SettingsMonitoringNetworkTLSVersion value);
std::optional<SettingsMonitoringNetworkTLSVersion> settingsMonitoringNetworkTLSVersionFrom(std::string_view text);
/// 0x0301 ... 0x0304, 0xFEFF, 0xFEFD; any other number gives none.
std::optional<SettingsMonitoringNetworkTLSVersion> settingsMonitoringNetworkTLSVersionFrom(std::uint16_t protocolVersion);

}  // namespace tresk
