#pragma once
// The device's cellular radio information: per service, the radio access technology and the
// subscriber's provider. Every read asks the modem afresh (see TelephonyDriver); without a
// modem every table is absent. Readable from any thread.
#include <map>
#include <optional>
#include <string>

#include "platform/telephony/CTCarrier.hpp"

namespace platform::telephony {

class CTTelephonyNetworkInfo {
public:
    std::optional<std::map<std::string, std::string>> serviceCurrentRadioAccessTechnology() const;
    std::optional<std::map<std::string, CTCarrier>> serviceSubscriberCellularProviders() const;
    std::optional<std::string> dataServiceIdentifier() const;
};

}  // namespace platform::telephony
