#pragma once
// The current kind of network ("WIFI", "NO_INTERNET", "UNKNOWN", a radio access technology,
// "MOBILE_UNKNOWN") and the cell operator, as request reports and the facade read them.
#include <memory>
#include <optional>
#include <string>

#include "tresk/Main/Protocols/RadioInfoProviding.hpp"

namespace tresk {

/// Thread: any. Callback: none. Overlap: yes (thread-safe).
class OVNetworkTypeResolving {
public:
    virtual ~OVNetworkTypeResolving() = default;
    /// None until the first reachability status is known.
    virtual std::optional<std::string> networkType() const = 0;
    /// The operator code of the device's carrier, asked afresh on every read.
    virtual std::optional<std::string> networkProvider() const = 0;
    virtual std::shared_ptr<RadioInfoProviding> telephonyInfo() const = 0;
};

}  // namespace tresk
