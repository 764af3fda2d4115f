/*
 * Translates TLS cipher suites between an enumerated value, a lower-case text and the 16-bit
 * number used in the TLS protocol. All three functions scan one constant table, so they cannot
 * disagree about a suite, and they need no lock. The text is what the metrics record writes as its
 * cipher.
 */
#include "tresk/Main/Settings/SettingsMonitoringNetworkCipherSuite.hpp"

#include <array>

namespace tresk {

namespace {

using S = SettingsMonitoringNetworkCipherSuite;

// One suite in its three forms. The text views a string literal, so it can be handed out without
// copying.
struct Entry {
    S value;
    std::string_view text;
    std::uint16_t code;
};

// Values, texts and codes each occur once, so the order of the rows does not affect a lookup. The
// count must match the rows: if it is too high, the rows left over are zero-filled and code 0x0000
// would match one of them.
constexpr std::array<Entry, 26> kEntries{{
    {S::RSA_WITH_3DES_EDE_CBC_SHA, "rsa-with-3des-ede-cbc-sha", 0x000A},
    {S::RSA_WITH_AES_128_CBC_SHA, "rsa-with-aes-128-cbc-sha", 0x002F},
    {S::RSA_WITH_AES_256_CBC_SHA, "rsa-with-aes-256-cbc-sha", 0x0035},
    {S::RSA_WITH_AES_128_GCM_SHA256, "rsa-with-aes-128-gcm-sha256", 0x009C},
    {S::RSA_WITH_AES_256_GCM_SHA384, "rsa-with-aes-256-gcm-sha384", 0x009D},
    {S::RSA_WITH_AES_128_CBC_SHA256, "rsa-with-aes-128-cbc-sha256", 0x003C},
    {S::RSA_WITH_AES_256_CBC_SHA256, "rsa-with-aes-256-cbc-sha256", 0x003D},
    {S::ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA, "ecdhe-ecdsa-with-3des-ede-cbc-sha", 0xC008},
    {S::ECDHE_ECDSA_WITH_AES_128_CBC_SHA, "ecdhe-ecdsa-with-aes-128-cbc-sha", 0xC009},
    {S::ECDHE_ECDSA_WITH_AES_256_CBC_SHA, "ecdhe-ecdsa-with-aes-256-cbc-sha", 0xC00A},
    {S::ECDHE_RSA_WITH_3DES_EDE_CBC_SHA, "ecdhe-rsa-with-3des-ede-cbc-sha", 0xC012},
    {S::ECDHE_RSA_WITH_AES_128_CBC_SHA, "ecdhe-rsa-with-aes-128-cbc-sha", 0xC013},
    {S::ECDHE_RSA_WITH_AES_256_CBC_SHA, "ecdhe-rsa-with-aes-256-cbc-sha", 0xC014},
    {S::ECDHE_ECDSA_WITH_AES_128_CBC_SHA256, "ecdhe-ecdsa-with-aes-128-cbc-sha256", 0xC023},
    {S::ECDHE_ECDSA_WITH_AES_256_CBC_SHA384, "ecdhe-ecdsa-with-aes-256-cbc-sha384", 0xC024},
    {S::ECDHE_RSA_WITH_AES_128_CBC_SHA256, "ecdhe-rsa-with-aes-128-cbc-sha256", 0xC027},
    {S::ECDHE_RSA_WITH_AES_256_CBC_SHA384, "ecdhe-rsa-with-aes-256-cbc-sha384", 0xC028},
    {S::ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, "ecdhe-ecdsa-with-aes-128-gcm-sha256", 0xC02B},
    {S::ECDHE_ECDSA_WITH_AES_256_GCM_SHA384, "ecdhe-ecdsa-with-aes-256-gcm-sha384", 0xC02C},
    {S::ECDHE_RSA_WITH_AES_128_GCM_SHA256, "ecdhe-rsa-with-aes-128-gcm-sha256", 0xC02F},
    {S::ECDHE_RSA_WITH_AES_256_GCM_SHA384, "ecdhe-rsa-with-aes-256-gcm-sha384", 0xC030},
    {S::ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256, "ecdhe-rsa-with-chacha20-poly1305-sha256", 0xCCA8},
    {S::ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256, "ecdhe-ecdsa-with-chacha20-poly1305-sha256", 0xCCA9},
    {S::AES_128_GCM_SHA256, "aes-128-gcm-sha256", 0x1301},
    {S::AES_256_GCM_SHA384, "aes-256-gcm-sha384", 0x1302},
    {S::CHACHA20_POLY1305_SHA256, "chacha20-poly1305-sha256", 0x1303},
}};

}  // namespace

// A value without a row gives an empty view, not an error.
std::string_view stringValue(SettingsMonitoringNetworkCipherSuite value) {
    for (const auto& e : kEntries) {
        if (e.value == value) return e.text;
    }
    return "";
}

// The match is exact: "aes-128-gcm-sha256" gives AES_128_GCM_SHA256, but the upper-case name with
// underscores gives none.
std::optional<SettingsMonitoringNetworkCipherSuite> settingsMonitoringNetworkCipherSuiteFrom(std::string_view text) {
    for (const auto& e : kEntries) {
        if (e.text == text) return e.value;
    }
    return std::nullopt;
}

// The code is compared as one integer with the first protocol byte on top: bytes 0x13 and 0x02
// form 0x1302 and give AES_256_GCM_SHA384. A suite without a row gives none.
std::optional<SettingsMonitoringNetworkCipherSuite> settingsMonitoringNetworkCipherSuiteFrom(std::uint16_t code) {
    for (const auto& e : kEntries) {
        if (e.code == code) return e.value;
    }
    return std::nullopt;
}

}  // namespace tresk
