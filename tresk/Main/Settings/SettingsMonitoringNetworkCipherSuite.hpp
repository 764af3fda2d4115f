#pragma once
// The negotiated TLS cipher suite of a settings request, made from its IANA number. The cases
// are the registry's names without the leading "TLS_"; the text form is the name in lower case
// with "-" for "_".
#include <cstdint>
#include <optional>
#include <string_view>

namespace tresk {

enum class SettingsMonitoringNetworkCipherSuite {
    RSA_WITH_3DES_EDE_CBC_SHA,
    RSA_WITH_AES_128_CBC_SHA,
    RSA_WITH_AES_256_CBC_SHA,
    RSA_WITH_AES_128_GCM_SHA256,
    RSA_WITH_AES_256_GCM_SHA384,
    RSA_WITH_AES_128_CBC_SHA256,
    RSA_WITH_AES_256_CBC_SHA256,
    ECDHE_ECDSA_WITH_3DES_EDE_CBC_SHA,
    ECDHE_ECDSA_WITH_AES_128_CBC_SHA,
    ECDHE_ECDSA_WITH_AES_256_CBC_SHA,
    ECDHE_RSA_WITH_3DES_EDE_CBC_SHA,
    ECDHE_RSA_WITH_AES_128_CBC_SHA,
    ECDHE_RSA_WITH_AES_256_CBC_SHA,
    ECDHE_ECDSA_WITH_AES_128_CBC_SHA256,
    ECDHE_ECDSA_WITH_AES_256_CBC_SHA384,
    ECDHE_RSA_WITH_AES_128_CBC_SHA256,
    ECDHE_RSA_WITH_AES_256_CBC_SHA384,
    ECDHE_ECDSA_WITH_AES_128_GCM_SHA256,
    ECDHE_ECDSA_WITH_AES_256_GCM_SHA384,
    ECDHE_RSA_WITH_AES_128_GCM_SHA256,
    ECDHE_RSA_WITH_AES_256_GCM_SHA384,
    ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256,
    ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256,
    AES_128_GCM_SHA256,
    AES_256_GCM_SHA384,
    CHACHA20_POLY1305_SHA256
};

std::string_view stringValue(SettingsMonitoringNetworkCipherSuite value);
std::optional<SettingsMonitoringNetworkCipherSuite> settingsMonitoringNetworkCipherSuiteFrom(std::string_view text);
/// Any unlisted code gives none.
std::optional<SettingsMonitoringNetworkCipherSuite> settingsMonitoringNetworkCipherSuiteFrom(std::uint16_t code);

}  // namespace tresk
