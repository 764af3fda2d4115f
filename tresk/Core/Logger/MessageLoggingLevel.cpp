/*
 * Writes a level set as text by testing the single levels in ascending bit order.
 */
#include "tresk/Core/Logger/MessageLoggingLevel.hpp"

namespace tresk {

std::string MessageLoggingLevel::description() const {
    static const std::pair<MessageLoggingLevel, const char*> names[] = {
        {verbose, "verbose"}, {debug, "debug"}, {info, "info"}, {warning, "warning"}, {error, "error"}};
    std::string out = "(";
    bool first = true;
    for (const auto& [level, name] : names) {
        // A union prints each level it holds: 24 gives "(warning,error)", and 0 gives "()".
        if (!contains(level)) continue;
        if (!first) out += ',';
        first = false;
        out += name;
    }
    return out + ")";
}

}  // namespace tresk
