#pragma once
// The cellular radio information the network-type resolver reads: per service, the radio
// access technology and the provider, and the ones that count for the device as a whole.
#include <map>
#include <optional>
#include <string>

#include "platform/telephony/CTCarrier.hpp"

namespace tresk {

/// Thread: any (the network-type resolver's, its readers'). Callback: none. Overlap: yes (const reads).
class RadioInfoProviding {
public:
    virtual ~RadioInfoProviding() = default;

    virtual std::optional<std::map<std::string, std::string>> serviceCurrentRadioAccessTechnology() const = 0;
    virtual std::optional<std::map<std::string, platform::telephony::CTCarrier>> serviceSubscriberCellularProviders() const = 0;
    /// The operator code (country code then network code) of the device's carrier.
    virtual std::optional<std::string> defaultCarrier() const = 0;
    virtual std::optional<std::string> defaultRadioAccessTechnology() const = 0;

    /// The first provider, in the table's order, with both codes present and not empty.
    std::optional<std::string> firstCarrier() const;
    /// The first non-empty technology, services taken in case-insensitive order of identifier.
    std::optional<std::string> firstRadioAccessTechnology() const;
    /// Country code followed by network code; none when either is missing.
    static std::optional<std::string> carrierDescription(const platform::telephony::CTCarrier& carrier);
};

}  // namespace tresk
