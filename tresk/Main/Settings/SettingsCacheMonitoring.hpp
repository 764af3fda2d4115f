#pragma once
// The cache side of a settings measurement: what the settings handler stamps when it reads or
// writes the stored settings.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "tresk/Main/Settings/SettingsMonitoringCacheHitStatus.hpp"

namespace tresk {

/// Thread: any. Callback: none. Overlap: yes (each accessor takes the record's lock).
class SettingsCacheMonitoring {
public:
    virtual ~SettingsCacheMonitoring() = default;

    virtual std::optional<platform::foundation::Date> cacheReadStart() const = 0;
    virtual void setCacheReadStart(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> cacheWriteEnd() const = 0;
    virtual void setCacheWriteEnd(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<SettingsMonitoringCacheHitStatus> localCacheHitStatus() const = 0;
    virtual void setLocalCacheHitStatus(std::optional<SettingsMonitoringCacheHitStatus> value) = 0;
};

}  // namespace tresk
