#pragma once
// How the automatic-event code logs without holding the facade.
#include <optional>
#include <string>

#include "platform/foundation/Value.hpp"
#include "tresk/Main/EventOptions.hpp"

namespace tresk {

/// Thread: any (the main thread for screens and lifecycle events). Callback: none. Overlap: yes (thread-safe).
class EventLogging {
public:
    virtual ~EventLogging() = default;
    virtual void logEvent(const std::string& name) = 0;
    /// No data is logged as an empty dictionary.
    virtual void logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data) = 0;
    virtual void logEvent(const std::string& name, const std::optional<platform::foundation::Dictionary>& data,
                          EventOptions options) = 0;
    /// An attribute of the type overwrite.
    virtual void logAttribute(const std::string& name, const platform::foundation::Value& value) = 0;
};

}  // namespace tresk
