/*
 * Reads the advertising identifier only after the tracking check for the running system version
 * has passed, and gives empty text otherwise.
 */
#include "tresk/Main/OVAdvertisingId.hpp"

#include <algorithm>
#include <cctype>

#include "platform/tracking/ASIdentifierManager.hpp"
#include "platform/tracking/ATTrackingManager.hpp"
#include "platform/uikit/UIDevice.hpp"

namespace tresk {

bool OVAdvertisingId::isTrackingAllowed() {
    using platform::tracking::ATTrackingManager;
    if (platform::uikit::UIDevice::current().systemMajorVersion() >= 14)
        return ATTrackingManager::trackingAuthorizationStatus() == ATTrackingManager::AuthorizationStatus::authorized;
    return platform::tracking::ASIdentifierManager::shared().isAdvertisingTrackingEnabled();
}

std::string OVAdvertisingId::idForAdvertisers() {
    if (!isTrackingAllowed()) return "";
    std::string text = platform::tracking::ASIdentifierManager::shared().advertisingIdentifier();
    // toupper is defined only for unsigned char values and EOF, hence the unsigned parameter and
    // the cast back to char.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

}  // namespace tresk
