/*
 * Converts a negotiated TLS or DTLS version between enum value, text and wire number. All three
 * lookups scan one constexpr table, so 0x0303 becomes tlsV12, which reads as "tlsv1.2".
 */
#include "tresk/Main/Settings/SettingsMonitoringNetworkTLSVersion.hpp"

#include <array>

namespace tresk {

namespace {

struct Entry {
    SettingsMonitoringNetworkTLSVersion value;
    std::string_view text;
    std::uint16_t number;
};

// DTLS numbers count downwards: 0xFEFD is newer than 0xFEFF, so versions must not be ordered by
// number.
constexpr std::array<Entry, 6> kEntries{{
    {SettingsMonitoringNetworkTLSVersion::tlsV10, "tlsv1.0", 0x0301},
    {SettingsMonitoringNetworkTLSVersion::tlsV11, "tlsv1.1", 0x0302},
    {SettingsMonitoringNetworkTLSVersion::tlsV12, "tlsv1.2", 0x0303},
    {SettingsMonitoringNetworkTLSVersion::tlsV13, "tlsv1.3", 0x0304},
    {SettingsMonitoringNetworkTLSVersion::dtlsV10, "dtlsv1.0", 0xFEFF},
    {SettingsMonitoringNetworkTLSVersion::dtlsV12, "dtlsv1.2", 0xFEFD},
}};

}  // namespace

std::string_view stringValue(SettingsMonitoringNetworkTLSVersion value) {
    for (const auto& e : kEntries) {
        if (e.value == value) return e.text;
    }
    // Reached only by a value that has no row, so a new enumerator needs a row too.
    return "";
}

// The match is exact and case-sensitive: "TLSv1.2" gives none.
std::optional<SettingsMonitoringNetworkTLSVersion> settingsMonitoringNetworkTLSVersionFrom(std::string_view text) {
    for (const auto& e : kEntries) {
        if (e.text == text) return e.value;
    }
    return std::nullopt;
}

std::optional<SettingsMonitoringNetworkTLSVersion> settingsMonitoringNetworkTLSVersionFrom(std::uint16_t protocolVersion) {
    for (const auto& e : kEntries) {
        if (e.number == protocolVersion) return e.value;
    }
    return std::nullopt;
}

}  // namespace tresk
