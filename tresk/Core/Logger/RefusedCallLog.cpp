/*
 * Joins a call name and a reason into one line and logs it as a warning, subject to the shared
 * logger's mask.
 */
#include "tresk/Core/Logger/RefusedCallLog.hpp"

#include <string>

#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {

void logRefusedCall(std::string_view call, std::string_view reason) {
    std::string line;
    // The 10 is the length of " refused: ", including both spaces.
    line.reserve(call.size() + reason.size() + 10);
    line.append(call).append(" refused: ").append(reason);
    DebugMessageLogger::shared().log(line, MessageLoggingLevel::warning);
}

}  // namespace tresk
