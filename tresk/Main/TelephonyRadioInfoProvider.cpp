/*
 * Looks up the carrier and radio technology of the data service in the held telephony info, and
 * falls back to the first usable entry of any service when that lookup yields nothing.
 */
#include "tresk/Main/TelephonyRadioInfoProvider.hpp"

namespace tresk {

std::optional<std::map<std::string, std::string>> TelephonyRadioInfoProvider::serviceCurrentRadioAccessTechnology() const {
    return info_.serviceCurrentRadioAccessTechnology();
}

std::optional<std::map<std::string, platform::telephony::CTCarrier>>
TelephonyRadioInfoProvider::serviceSubscriberCellularProviders() const {
    return info_.serviceSubscriberCellularProviders();
}

std::optional<std::string> TelephonyRadioInfoProvider::defaultCarrier() const {
    // The data service identifier, the carrier map, the entry for that service and its description
    // may each be missing. Every such gap falls through to the last line instead of returning
    // nullopt early.
    if (auto service = info_.dataServiceIdentifier()) {
        if (auto carriers = serviceSubscriberCellularProviders()) {
            auto found = carriers->find(*service);
            if (found != carriers->end()) {
                if (auto description = carrierDescription(found->second)) return description;
            }
        }
    }
    return firstCarrier();
}

std::optional<std::string> TelephonyRadioInfoProvider::defaultRadioAccessTechnology() const {
    if (auto service = info_.dataServiceIdentifier()) {
        if (auto technologies = serviceCurrentRadioAccessTechnology()) {
            auto found = technologies->find(*service);
            if (found != technologies->end()) return found->second;
        }
    }
    return firstRadioAccessTechnology();
}

}  // namespace tresk
