#pragma once
// The advertising identifier under the platform's tracking rules.
#include <string>

namespace tresk {

class OVAdvertisingId {
public:
    /// The identifier's upper-case text when the user allows tracking; otherwise "".
    static std::string idForAdvertisers();
    /// System 14 and later: the tracking authorisation is "authorized"; earlier: the
    /// advertising-tracking switch is on.
    static bool isTrackingAllowed();
};

}  // namespace tresk
