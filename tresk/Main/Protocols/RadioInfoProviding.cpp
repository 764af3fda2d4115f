/*
 * Picks the one carrier and the one radio technology that stand for a device with several
 * services. Both pickers read a per-service table from the subclass and take the first usable
 * entry, giving none when the table is missing or holds no such entry.
 */
#include "tresk/Main/Protocols/RadioInfoProviding.hpp"

#include <algorithm>
#include <cctype>
#include <utility>
#include <vector>

namespace tresk {
namespace {

bool lessIgnoringCase(const std::string& a, const std::string& b) {
    // The lambda takes unsigned char because std::tolower is undefined for negative char values.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](unsigned char x, unsigned char y) {
        return std::tolower(x) < std::tolower(y);
    });
}

}  // namespace

std::optional<std::string> RadioInfoProviding::firstCarrier() const {
    auto carriers = serviceSubscriberCellularProviders();
    if (!carriers) return std::nullopt;
    for (const auto& [service, carrier] : *carriers) {
        // Empty codes are ruled out here because carrierDescription() only checks that both are
        // present.
        bool complete = carrier.mobileCountryCode && !carrier.mobileCountryCode->empty() && carrier.mobileNetworkCode &&
                        !carrier.mobileNetworkCode->empty();
        if (complete) return carrierDescription(carrier);
    }
    return std::nullopt;
}

std::optional<std::string> RadioInfoProviding::firstRadioAccessTechnology() const {
    auto technologies = serviceCurrentRadioAccessTechnology();
    if (!technologies) return std::nullopt;
    std::vector<std::pair<std::string, std::string>> services(technologies->begin(), technologies->end());
    // The map's own order puts "B" before "a"; this one puts "a" first. Keys that differ only in
    // case keep the map's order.
    std::stable_sort(services.begin(), services.end(),
                     [](const auto& a, const auto& b) { return lessIgnoringCase(a.first, b.first); });
    for (const auto& [service, technology] : services) {
        if (!technology.empty()) return technology;
    }
    return std::nullopt;
}

std::optional<std::string> RadioInfoProviding::carrierDescription(const platform::telephony::CTCarrier& carrier) {
    if (!carrier.mobileCountryCode || !carrier.mobileNetworkCode) return std::nullopt;
    // Joined as text, so leading zeros stay: "001" and "01" give "00101".
    return *carrier.mobileCountryCode + *carrier.mobileNetworkCode;
}

}  // namespace tresk
