#pragma once
// The device's telephony information as the library reads it: the data service's carrier and
// technology, else the first usable ones of any service.
#include "platform/telephony/CTTelephonyNetworkInfo.hpp"
#include "tresk/Main/Protocols/RadioInfoProviding.hpp"

namespace tresk {

class TelephonyRadioInfoProvider final : public RadioInfoProviding {
public:
    explicit TelephonyRadioInfoProvider(platform::telephony::CTTelephonyNetworkInfo info = {}) : info_(info) {}

    std::optional<std::map<std::string, std::string>> serviceCurrentRadioAccessTechnology() const override;
    std::optional<std::map<std::string, platform::telephony::CTCarrier>> serviceSubscriberCellularProviders() const override;
    /// The data service's carrier when it has a description, else `firstCarrier()`.
    std::optional<std::string> defaultCarrier() const override;
    /// The data service's technology when it has an entry (even an empty one), else
    /// `firstRadioAccessTechnology()`.
    std::optional<std::string> defaultRadioAccessTechnology() const override;

private:
    platform::telephony::CTTelephonyNetworkInfo info_;
};

}  // namespace tresk
