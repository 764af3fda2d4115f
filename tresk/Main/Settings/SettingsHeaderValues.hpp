#pragma once
// The stored values that each settings request sends back in a header of its own: the segments
// ("segments") and the experiments' names and variants ("experiments"). A header value cannot
// hold CR, LF or NUL (the session refuses the whole request), so one such value would fail every
// later settings request: these values are refused before they are stored and left out when a
// request is built from what was stored before.
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.hpp"

namespace tresk {

struct SettingsHeaderValues {
    static bool isSendable(std::string_view text);
    /// An experiment whose name and variant, when they are text, are sendable.
    static bool isSendableExperiment(const platform::foundation::Dictionary& experiment);

    /// The sendable segments, in order; `dropped` (when given) tells whether any was left out.
    static std::vector<std::string> sendableSegments(const std::vector<std::string>& segments, bool* dropped = nullptr);
    static std::vector<platform::foundation::Dictionary> sendableExperiments(
        const std::vector<platform::foundation::Dictionary>& experiments, bool* dropped = nullptr);
};

}  // namespace tresk
