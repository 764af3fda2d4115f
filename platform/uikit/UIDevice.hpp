#pragma once
// The current device: its user-interface idiom and system version, set by the demo or a test
// as the operating system would report them. Readable from any thread.
#include <optional>
#include <string>

#include "platform/foundation/UUID.hpp"

namespace platform::uikit {

enum class UIUserInterfaceIdiom : int { unspecified = -1, phone = 0, pad = 1, tv = 2, carPlay = 3, mac = 5 };

class UIDevice {
public:
    static UIDevice& current();

    UIUserInterfaceIdiom userInterfaceIdiom() const;
    /// "17.0" by default.
    std::string systemVersion() const;
    /// The major number of the system version.
    int systemMajorVersion() const;
    /// One per app container, kept in it (a reinstall gets a new one); see UIDeviceVendorIdentifier.cpp.
    std::optional<foundation::UUID> identifierForVendor() const;

    // Driver.
    void setUserInterfaceIdiom(UIUserInterfaceIdiom idiom);
    void setSystemVersion(std::string version);
    /// None makes the device give no identifier, as before the first unlock after a restart.
    void setIdentifierForVendor(std::optional<foundation::UUID> identifier);
};

}  // namespace platform::uikit
