/*
 * Sends each entry logged through a handle to one backend shared by the process. A handle holds
 * only its two names; log() builds the entry and looks the backend up at that moment, so a handle
 * made early follows a later installBackend. The recording backend guards its list with a mutex,
 * as any thread may log.
 */
#include "platform/oslog/SystemLog.hpp"

#include "platform/foundation/ProcessShared.hpp"

#include <syslog.h>

#include <utility>

#include "platform/testing/PlatformReset.hpp"

namespace platform::oslog {
namespace {

// Whatever still runs while the process exits may log.
foundation::ProcessShared<SystemLogBackend>& backendSlot() {
    static auto& slot = foundation::ProcessShared<SystemLogBackend>::make([] { return std::make_shared<SyslogBackend>(); });
    return slot;
}

const testing::ResetHook resetBackend([] { OSLog::installBackend(nullptr); });

int priorityOf(OSLogType type) {
    switch (type) {
        case OSLogType::Debug: return LOG_DEBUG;
        case OSLogType::Info: return LOG_INFO;
        case OSLogType::Default: return LOG_NOTICE;
        case OSLogType::Error: return LOG_ERR;
        case OSLogType::Fault: return LOG_CRIT;
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn about
    // an enumerator that has no case.
    return LOG_NOTICE;
}

}  // namespace

const char* toString(OSLogType type) {
    switch (type) {
        case OSLogType::Default: return "default";
        case OSLogType::Info: return "info";
        case OSLogType::Debug: return "debug";
        case OSLogType::Error: return "error";
        case OSLogType::Fault: return "fault";
    }
    return "default";
}

// The fixed format string keeps percent signs in a message as plain text. An Error with subsystem
// a, category b and message m goes out at LOG_ERR as "[a:b] m".
void SyslogBackend::write(const LogEntry& entry) {
    // One syslog call per entry keeps each line whole.
    syslog(LOG_USER | priorityOf(entry.type), "[%s:%s] %s", entry.subsystem.c_str(), entry.category.c_str(),
           entry.message.c_str());
}

void RecordingLogBackend::write(const LogEntry& entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
}

std::vector<LogEntry> RecordingLogBackend::entries() {
    std::lock_guard lock(mutex_);
    return entries_;
}

void RecordingLogBackend::clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
}

OSLog::OSLog(std::string subsystem, std::string category)
    : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

// The temporary shared_ptr lives until write returns, so a backend replaced meanwhile is not
// destroyed under the call.
void OSLog::log(OSLogType type, const std::string& message) const {
    backend()->write(LogEntry{subsystem_, category_, type, message});
}

void OSLog::installBackend(std::shared_ptr<SystemLogBackend> backend) { backendSlot().set(std::move(backend)); }

std::shared_ptr<SystemLogBackend> OSLog::backend() { return backendSlot().get(); }

}  // namespace platform::oslog
