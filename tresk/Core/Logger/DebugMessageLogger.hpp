#pragma once
// The library's one filtering logger and the public log functions. The sink starts as the
// discarding one; it can be swapped from any thread while others log.
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tresk/Core/Logger/MessageLogger.hpp"
#include "tresk/OVTreskExport.hpp"

namespace tresk {

/// Which sink the console-logging switch selects (raw values 0, 1, 2).
enum class OVAnalyticsDebugConsoleLoggingType : unsigned { none = 0, system = 1, app = 2 };
OV_TRESK_API std::optional<OVAnalyticsDebugConsoleLoggingType> debugConsoleLoggingTypeFromRaw(unsigned raw);

inline constexpr const char* kLoggerPrefix = "TreskSDK";

class OV_TRESK_API DebugMessageLogger final : public MessageLogger {
public:
    explicit DebugMessageLogger(std::shared_ptr<MessageLogger> customLogger);
    static DebugMessageLogger& shared();

    MessageLoggingLevel loggingLevel() const { return loggingLevel_; }
    MessageLoggingLevel defaultLoggerLevel() const { return defaultLoggerLevel_; }
    std::shared_ptr<MessageLogger> logger() const { return std::atomic_load(&logger_); }
    void setLogger(std::shared_ptr<MessageLogger> logger) { std::atomic_store(&logger_, std::move(logger)); }

    /// Replaces the sink with a fresh one of that kind; raw values outside 0...2 are ignored.
    void changeTo(OVAnalyticsDebugConsoleLoggingType type);

    void log(std::string_view message, MessageLoggingLevel level) override;
    void logDebugPrint(const std::vector<platform::foundation::Value>& items) override;
    std::string description() const override;

private:
    MessageLoggingLevel loggingLevel_ = MessageLoggingLevel::all;
    MessageLoggingLevel defaultLoggerLevel_ = MessageLoggingLevel::debug;
    std::shared_ptr<MessageLogger> logger_;
};

/// Logs through the shared logger when its mask holds every bit of `level`.
OV_TRESK_API void ovsLog(std::string_view message, MessageLoggingLevel level);
/// Logs at the shared logger's default level (debug).
OV_TRESK_API void ovsLog(std::string_view message);
/// Debug-prints the items when the mask holds debug.
OV_TRESK_API void ovsDebugPrintItems(const std::vector<platform::foundation::Value>& items);
template <typename... Items>
void ovsDebugPrint(Items&&... items) {
    ovsDebugPrintItems(std::vector<platform::foundation::Value>{platform::foundation::Value(std::forward<Items>(items))...});
}

}  // namespace tresk
