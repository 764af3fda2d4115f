#pragma once
// A sink for the library's log lines.
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.hpp"
#include "tresk/Core/Logger/MessageLoggingLevel.hpp"

namespace tresk {

class MessageLogging {
public:
    virtual ~MessageLogging() = default;
    virtual void log(std::string_view message, MessageLoggingLevel level) = 0;
    /// The items written the way a debug print writes them.
    virtual void logDebugPrint(const std::vector<platform::foundation::Value>& items) = 0;
};

class MessageLogger : public MessageLogging {
public:
    virtual std::string description() const = 0;
};

}  // namespace tresk
