#pragma once
// The search-ads attribution client. A request completes once, on the global queue, with the
// attribution details (a dictionary whose first value is the attribution record) or an error.
// Linux has no attribution service: by default every request reports an error saying none
// is available. The demo or a test sets what the next requests report.
#include <functional>
#include <optional>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"

namespace platform::iad {

inline constexpr const char* kADClientErrorDomain = "ADClientErrorDomain";
/// The code of "no attribution available on this device".
inline constexpr long kADClientErrorUnsupportedPlatform = 2;

class ADClient {
public:
    using Completion = std::function<void(std::optional<foundation::Dictionary>, std::optional<foundation::Error>)>;

    ADClient() = default;
    void requestAttributionDetails(Completion completion);

    // Driver.
    static void setAttributionDetails(std::optional<foundation::Dictionary> details);
    static void setAttributionError(foundation::Error error);
    /// How many requests were made since the last reset.
    static int requestCount();
};

}  // namespace platform::iad
