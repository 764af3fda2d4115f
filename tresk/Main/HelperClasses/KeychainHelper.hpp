#pragma once
// Small texts kept as generic-password keychain items (service "Service", one account per
// identifier, this device only), so that they survive a reinstall. Stateless; runs on the
// caller's thread and blocks it while the keychain answers. Outcomes are only logged, and log
// lines carry the status, never the value.
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.hpp"

namespace tresk {

class KeychainHelper {
public:
    /// Adds the item or replaces its data.
    static void saveToKeychainId(std::string_view id, std::string_view value);
    /// The stored text, or none (not found, refused, or not UTF-8).
    static std::optional<std::string> getDataId(std::string_view id);

private:
    static platform::foundation::Dictionary itemQuery(std::string_view id);
    static platform::foundation::Dictionary readQuery(std::string_view id);
};

}  // namespace tresk
