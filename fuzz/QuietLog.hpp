#pragma once
// Keeps the fuzz targets' log lines out of the system log.
#include <memory>

#include "platform/oslog/SystemLog.hpp"

namespace ovfuzz {

class QuietLog final : public platform::oslog::SystemLogBackend {
public:
    void write(const platform::oslog::LogEntry&) override {}
};

inline void silenceSystemLog() { platform::oslog::OSLog::installBackend(std::make_shared<QuietLog>()); }

}  // namespace ovfuzz
