/*
 * Abstract record of what came back for a settings request, the counterpart of
 * SettingsRequestMonitoring. Each fact is optional and set on its own, so a request that fails
 * midway can leave the record partly filled. SettingsRequestCreator passes the combined record to
 * the response parser when it creates a request.
 */
#pragma once
// The response side of a settings measurement: the answer's status, headers, sizes and times,
// and the device facts.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "tresk/Main/Settings/SettingsMonitoringAppVisibility.hpp"
#include "tresk/Main/Settings/SettingsMonitoringCacheHitStatus.hpp"

namespace tresk {

/// Thread: any. Callback: none. Overlap: yes (each accessor takes the record's lock).
class SettingsResponseMonitoring {
public:
    // Lets a record be destroyed through this base as well as through the request side.
    virtual ~SettingsResponseMonitoring() = default;

    virtual std::optional<platform::foundation::Date> responseStart() const = 0;
    virtual void setResponseStart(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> responseBodyStart() const = 0;
    virtual void setResponseBodyStart(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> responseEnd() const = 0;
    virtual void setResponseEnd(std::optional<platform::foundation::Date> value) = 0;
    // Parsing follows the network phases, so responseEnd at 120 ms and parsingEnd at 135 ms mean
    // 15 ms spent after the last byte.
    virtual std::optional<platform::foundation::Date> parsingEnd() const = 0;
    virtual void setParsingEnd(std::optional<platform::foundation::Date> value) = 0;
    // A request sent with an entity tag can end in 304, a normal answer that carries no new body.
    virtual std::optional<std::int64_t> responseStatus() const = 0;
    virtual void setResponseStatus(std::optional<std::int64_t> value) = 0;
    virtual std::optional<std::string> serverTiming() const = 0;
    virtual void setServerTiming(std::optional<std::string> value) = 0;
    virtual std::optional<std::int64_t> transferSize() const = 0;
    virtual void setTransferSize(std::optional<std::int64_t> value) = 0;
    // Counts the body after content decoding, so it can exceed transferSize when the answer was
    // compressed.
    virtual std::optional<std::int64_t> decodedBodySize() const = 0;
    virtual void setDecodedBodySize(std::optional<std::int64_t> value) = 0;
    virtual std::optional<SettingsMonitoringCacheHitStatus> localCacheHitStatus() const = 0;
    virtual void setLocalCacheHitStatus(std::optional<SettingsMonitoringCacheHitStatus> value) = 0;
    // Plain text, unlike the local status, so a value that no enum lists can still be kept.
    virtual std::optional<std::string> cdnCacheHitStatus() const = 0;
    virtual void setCdnCacheHitStatus(std::optional<std::string> value) = 0;
    virtual std::optional<SettingsMonitoringAppVisibility> appVisibility() const = 0;
    virtual void setAppVisibility(std::optional<SettingsMonitoringAppVisibility> value) = 0;
    virtual std::optional<std::string> deviceModel() const = 0;
    virtual void setDeviceModel(std::optional<std::string> value) = 0;
    virtual std::optional<std::string> settingsTag() const = 0;
    virtual void setSettingsTag(std::optional<std::string> value) = 0;
    virtual std::optional<std::string> responseEtag() const = 0;
    virtual void setResponseEtag(std::optional<std::string> value) = 0;
};

}  // namespace tresk
