#pragma once
// The codes of one subscriber's cellular provider, as the modem reports them (text, so a
// network code keeps its leading zero).
#include <optional>
#include <string>

namespace platform::telephony {

struct CTCarrier {
    std::optional<std::string> mobileCountryCode;
    std::optional<std::string> mobileNetworkCode;

    bool operator==(const CTCarrier&) const = default;
};

}  // namespace platform::telephony
