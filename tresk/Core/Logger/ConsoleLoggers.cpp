/*
 * Turns log calls into lines on standard output or entries in the system log. The standard output
 * sink ignores the level and puts its prefix before the message, while the system log sink maps
 * the level to an entry type and creates its log handle on first use. Debug prints arrive as a
 * list of values: one sink writes them as a single list, the other joins them into one text.
 */
#include "tresk/Core/Logger/ConsoleLoggers.hpp"

#include <algorithm>
#include <cctype>

#include "platform/foundation/StandardOutput.hpp"

namespace tresk {
namespace {

using platform::foundation::Value;

// A value as a plain print writes it: texts bare, everything else in its debug form.
std::string plainForm(const Value& v) { return v.isString() ? *v.asString() : v.debugDescription(); }

}  // namespace

void ConsoleSystemLogger::log(std::string_view message, MessageLoggingLevel) {
    std::string line = "[" + prefix_ + "]: ";
    line += message;
    platform::foundation::printLine(line);
}

void ConsoleSystemLogger::logDebugPrint(const std::vector<Value>& items) {
    // Two items in their debug form: the quoted bracketed prefix, then the list of items.
    std::string line = Value("[" + prefix_ + "]").debugDescription();
    line += ' ';
    line += Value(platform::foundation::Array(items.begin(), items.end())).debugDescription();
    platform::foundation::printLine(line);
}

std::string ConsoleAppLogger::category() const {
    std::string lower = prefix_;
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for non-ASCII bytes.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower + "-log";
}

std::string ConsoleAppLogger::description() const {
    return "XCode `Console.app` logger: subsystem `" + prefix_ + "`, category `" + category() + "`";
}

const platform::oslog::OSLog& ConsoleAppLogger::handle() {
    // Calls may overlap on several threads, so call_once lets one of them build the handle while
    // the others wait for it.
    std::call_once(once_, [&] { logger_.emplace(prefix_, category()); });
    return *logger_;
}

void ConsoleAppLogger::log(std::string_view message, MessageLoggingLevel level) {
    using platform::oslog::OSLogType;
    OSLogType type = OSLogType::Info;
    std::string text;
    // The match is on the exact raw value, not on single bits: 4 stays Info, and so does a union
    // such as 24, which gets no marker.
    switch (level.rawValue) {
        case 1:
        case 2: type = OSLogType::Debug; break;
        case 8:
            type = OSLogType::Error;
            text = "\u2753 ";
            break;
        case 16:
            type = OSLogType::Fault;
            text = "\u26D4 ";
            break;
        default: break;
    }
    text += message;
    handle().log(type, text);
}

void ConsoleAppLogger::logDebugPrint(const std::vector<Value>& items) {
    std::string joined;
    // No separator is added, so the texts "a" and "b" come out as "ab".
    for (const auto& item : items) joined += plainForm(item);
    handle().log(platform::oslog::OSLogType::Debug, joined);
}

}  // namespace tresk
