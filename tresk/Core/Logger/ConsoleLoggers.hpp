#pragma once
// The three console sinks: one that discards, one on standard output, one on the system log.
#include <memory>
#include <mutex>
#include <optional>

#include "platform/oslog/SystemLog.hpp"
#include "tresk/Core/Logger/MessageLogger.hpp"

namespace tresk {

class ConsoleNulLogger final : public MessageLogger {
public:
    void log(std::string_view, MessageLoggingLevel) override {}
    void logDebugPrint(const std::vector<platform::foundation::Value>&) override {}
    std::string description() const override { return "No logs (messages are suppressed)"; }
};

/// Lines on standard output: "[prefix]: message".
class ConsoleSystemLogger final : public MessageLogger {
public:
    explicit ConsoleSystemLogger(std::string prefix) : prefix_(std::move(prefix)) {}
    void log(std::string_view message, MessageLoggingLevel level) override;
    void logDebugPrint(const std::vector<platform::foundation::Value>& items) override;
    std::string description() const override { return "Standard output `print` logger"; }
    const std::string& prefix() const { return prefix_; }

private:
    std::string prefix_;
};

/// Entries in the system log, subsystem = prefix, category = lower-cased prefix + "-log".
class ConsoleAppLogger final : public MessageLogger {
public:
    explicit ConsoleAppLogger(std::string prefix) : prefix_(std::move(prefix)) {}
    void log(std::string_view message, MessageLoggingLevel level) override;
    void logDebugPrint(const std::vector<platform::foundation::Value>& items) override;
    std::string description() const override;
    std::string category() const;

private:
    const platform::oslog::OSLog& handle();

    std::string prefix_;
    std::once_flag once_;
    std::optional<platform::oslog::OSLog> logger_;
};

}  // namespace tresk
