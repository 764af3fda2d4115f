#pragma once
// The advertising identifier and the older advertising-tracking switch, as the operating system
// would report them; the demo or a test sets them. The identifier is kept as its canonical
// upper-case text; without tracking permission the platform hands out the all-zero one.
#include <string>

namespace platform::tracking {

class ASIdentifierManager {
public:
    static ASIdentifierManager& shared();

    /// "00000000-0000-0000-0000-000000000000" until set.
    std::string advertisingIdentifier() const;
    bool isAdvertisingTrackingEnabled() const;

    // Driver.
    void setAdvertisingIdentifier(std::string uuidText);
    void setAdvertisingTrackingEnabled(bool enabled);
};

}  // namespace platform::tracking
