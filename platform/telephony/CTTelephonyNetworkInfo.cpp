/*
 * Answers each read with one field of a fresh copy of the modem's report; two reads take two
 * copies, so a modem installed between them can leave the answers from different reports.
 */
#include "platform/telephony/CTTelephonyNetworkInfo.hpp"

#include "platform/telephony/TelephonyDriver.hpp"

namespace platform::telephony {

std::optional<std::map<std::string, std::string>> CTTelephonyNetworkInfo::serviceCurrentRadioAccessTechnology() const {
    return TelephonyDriver::modem().radioAccessTechnologies;
}

std::optional<std::map<std::string, CTCarrier>> CTTelephonyNetworkInfo::serviceSubscriberCellularProviders() const {
    return TelephonyDriver::modem().carriers;
}

std::optional<std::string> CTTelephonyNetworkInfo::dataServiceIdentifier() const {
    return TelephonyDriver::modem().dataServiceIdentifier;
}

}  // namespace platform::telephony
