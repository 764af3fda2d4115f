#pragma once
// The unified system log: entries with a subsystem, a category and a type. On Linux the default
// backend is syslog (one whole line per entry); tests install a recording backend.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform::oslog {

enum class OSLogType { Default, Info, Debug, Error, Fault };

const char* toString(OSLogType type);

struct LogEntry {
    std::string subsystem;
    std::string category;
    OSLogType type;
    std::string message;
};

/// Thread: the logging thread (any). Callback: none. Overlap: yes (a backend locks per entry).
class SystemLogBackend {
public:
    virtual ~SystemLogBackend() = default;
    virtual void write(const LogEntry& entry) = 0;
};

/// syslog(3), with the subsystem and category in front of the message.
class SyslogBackend final : public SystemLogBackend {
public:
    void write(const LogEntry& entry) override;
};

/// Keeps every entry in memory.
class RecordingLogBackend final : public SystemLogBackend {
public:
    void write(const LogEntry& entry) override;
    std::vector<LogEntry> entries();
    void clear();

private:
    std::mutex mutex_;
    std::vector<LogEntry> entries_;
};

/// A handle for one subsystem and category, like the platform's log object.
class OSLog {
public:
    OSLog(std::string subsystem, std::string category);
    void log(OSLogType type, const std::string& message) const;
    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    /// Replaces the process backend; nullptr goes back to syslog.
    static void installBackend(std::shared_ptr<SystemLogBackend> backend);
    static std::shared_ptr<SystemLogBackend> backend();

private:
    std::string subsystem_;
    std::string category_;
};

}  // namespace platform::oslog
