#pragma once
// A sink for the library's log lines.
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.hpp"
#include "tresk/Core/Logger/MessageLoggingLevel.hpp"

namespace tresk {

/// Thread: any (the library logs from every queue and the host's threads). Callback: none. Overlap: yes.
class MessageLogging {
public:
    virtual ~MessageLogging() = default;
    virtual void log(std::string_view message, MessageLoggingLevel level) = 0;
    /// The items written the way a debug print writes them.
    virtual void logDebugPrint(const std::vector<platform::foundation::Value>& items) = 0;
};

class MessageLogger : public MessageLogging {
public:
    /// Thread: any. Callback: none. Overlap: yes.
    virtual std::string description() const = 0;
};

}  // namespace tresk
