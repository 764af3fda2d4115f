#pragma once
// The app-group containers of the simulated device: real folders under Sandbox::appGroupsRoot(),
// handed out only for the groups the app is entitled to, so that a test or the demo can
// simulate an app whose entitlement (and so whose container) is missing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.hpp"

namespace platform::foundation {

class AppGroupContainers {
public:
    /// The container folder of `groupIdentifier`, created on first use; none when the app is not
    /// entitled to the group or the folder cannot be made.
    static std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(std::string_view groupIdentifier);

    /// The app's entitled groups (none at first).
    static std::vector<std::string> entitledGroups();
    static void setEntitledGroups(std::vector<std::string> groups);
};

}  // namespace platform::foundation
