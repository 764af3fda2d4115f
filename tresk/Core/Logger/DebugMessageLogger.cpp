/*
 * Filters log calls by a level mask and hands those that pass to a replaceable sink. The free
 * functions go through one shared logger, which starts with the discarding sink, so nothing is
 * written until changeTo or setLogger installs another one. Each call loads the sink pointer
 * atomically and keeps its own reference, so a sink that is swapped out lives until the calls
 * using it return.
 */
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

#include "platform/testing/PlatformReset.hpp"
#include "tresk/Core/Logger/ConsoleLoggers.hpp"

namespace tresk {
namespace {

// The hook's action puts the discarding sink back, so that a sink chosen earlier does not carry
// over.
const platform::testing::ResetHook resetLogger([] { DebugMessageLogger::shared().setLogger(std::make_shared<ConsoleNulLogger>()); });

std::shared_ptr<MessageLogger> makeSink(OVAnalyticsDebugConsoleLoggingType type) {
    switch (type) {
        case OVAnalyticsDebugConsoleLoggingType::system: return std::make_shared<ConsoleSystemLogger>(kLoggerPrefix);
        case OVAnalyticsDebugConsoleLoggingType::app: return std::make_shared<ConsoleAppLogger>(kLoggerPrefix);
        case OVAnalyticsDebugConsoleLoggingType::none: break;
    }
    // Reached for none and also for a value outside the enumerators, so the result is never null.
    return std::make_shared<ConsoleNulLogger>();
}

}  // namespace

std::optional<OVAnalyticsDebugConsoleLoggingType> debugConsoleLoggingTypeFromRaw(unsigned raw) {
    // 0, 1 and 2 become enumerators; 3 gives nullopt instead of an enum value without a name.
    if (raw > 2) return std::nullopt;
    return static_cast<OVAnalyticsDebugConsoleLoggingType>(raw);
}

DebugMessageLogger::DebugMessageLogger(std::shared_ptr<MessageLogger> customLogger) : logger_(std::move(customLogger)) {}

DebugMessageLogger& DebugMessageLogger::shared() {
    // Never destroyed: work on pool threads may still log while the process exits.
    static auto* instance = new DebugMessageLogger(std::make_shared<ConsoleNulLogger>());
    return *instance;
}

void DebugMessageLogger::changeTo(OVAnalyticsDebugConsoleLoggingType type) {
    // A cast can put a number such as 7 into the enum. Without this check makeSink would answer
    // with the discarding sink and so silence the current one.
    if (static_cast<unsigned>(type) > 2) return;
    setLogger(makeSink(type));
}

void DebugMessageLogger::log(std::string_view message, MessageLoggingLevel level) {
    // Every bit of the level must be in the mask; a level of 0 has no bits and therefore passes.
    if (!loggingLevel_.contains(level)) return;
    // The sink is taken whole; a swap meanwhile affects only later calls.
    logger()->log(message, level);
}

void DebugMessageLogger::logDebugPrint(const std::vector<platform::foundation::Value>& items) {
    if (!loggingLevel_.contains(MessageLoggingLevel::debug)) return;
    logger()->logDebugPrint(items);
}

std::string DebugMessageLogger::description() const { return logger()->description() + " " + loggingLevel_.description(); }

void ovsLog(std::string_view message, MessageLoggingLevel level) { DebugMessageLogger::shared().log(message, level); }

void ovsLog(std::string_view message) {
    auto& shared = DebugMessageLogger::shared();
    shared.log(message, shared.defaultLoggerLevel());
}

void ovsDebugPrintItems(const std::vector<platform::foundation::Value>& items) { DebugMessageLogger::shared().logDebugPrint(items); }

}  // namespace tresk
