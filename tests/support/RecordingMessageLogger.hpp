#pragma once
// A library log sink that keeps every line with its level, for suites that check log lines.
// Header-only, so that suites which do not link the library never need it.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace ovtest {

struct LoggedLine {
    std::string message;
    tresk::MessageLoggingLevel level;
    bool operator==(const LoggedLine& o) const { return message == o.message && level.rawValue == o.level.rawValue; }
    friend std::ostream& operator<<(std::ostream& out, const LoggedLine& l) { return out << l.level.rawValue << ":" << l.message; }
};

class RecordingMessageLogger final : public tresk::MessageLogger {
public:
    /// Installs a fresh recorder as the shared logger's sink (the platform reset removes it).
    static std::shared_ptr<RecordingMessageLogger> install() {
        auto logger = std::make_shared<RecordingMessageLogger>();
        tresk::DebugMessageLogger::shared().setLogger(logger);
        return logger;
    }

    void log(std::string_view message, tresk::MessageLoggingLevel level) override {
        std::lock_guard lock(mutex_);
        lines_.push_back({std::string(message), level});
    }
    void logDebugPrint(const std::vector<platform::foundation::Value>& items) override {
        std::string text;
        for (const auto& item : items) {
            if (!text.empty()) text += ' ';
            text += item.debugDescription();
        }
        log(text, tresk::MessageLoggingLevel::debug);
    }
    std::string description() const override { return "recording"; }

    std::vector<LoggedLine> lines() {
        std::lock_guard lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        lines_.clear();
    }

private:
    std::mutex mutex_;
    std::vector<LoggedLine> lines_;
};

}  // namespace ovtest
