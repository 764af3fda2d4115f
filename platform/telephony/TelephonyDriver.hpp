#pragma once
// Acts as the device's modem towards CTTelephonyNetworkInfo. A fresh process has no modem:
// every table is absent. The demo or a test installs what a modem would report.
#include <map>
#include <optional>
#include <string>

#include "platform/telephony/CTCarrier.hpp"

namespace platform::telephony {

class TelephonyDriver {
public:
    /// What the modem reports, by service identifier ("0000000100000001", ...).
    struct Modem {
        std::optional<std::map<std::string, std::string>> radioAccessTechnologies;
        std::optional<std::map<std::string, CTCarrier>> carriers;
        /// The service that carries data; none when the modem does not say.
        std::optional<std::string> dataServiceIdentifier;
    };

    /// Replaces everything the modem reports; `Modem{}` is a device without a modem.
    static void setModem(Modem modem);
    static Modem modem();
};

}  // namespace platform::telephony
