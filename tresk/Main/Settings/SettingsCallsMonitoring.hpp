#pragma once
// The facade's side of a settings measurement: the initialisation times, the measurement's
// start and end, and its number.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"

namespace tresk {

/// Thread: any. Callback: none. Overlap: yes (each accessor takes the record's lock).
class SettingsCallsMonitoring {
public:
    virtual ~SettingsCallsMonitoring() = default;

    virtual std::optional<platform::foundation::Date> sdkInitStart() const = 0;
    virtual void setSdkInitStart(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> sdkInitEnd() const = 0;
    virtual void setSdkInitEnd(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> startTime() const = 0;
    virtual void setStartTime(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> end() const = 0;
    virtual void setEnd(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<std::int64_t> requestIndex() const = 0;
    virtual void setRequestIndex(std::optional<std::int64_t> value) = 0;
};

}  // namespace tresk
