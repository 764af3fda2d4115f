/*
 * Abstract record of how a settings request travelled, held as optional facts with a getter and a
 * setter each. SettingsNetworkMonitoring joins it with the response side, so one object collects
 * both halves of a measurement. The facts are set separately, the URL and entity tag by
 * SettingsRequestCreator for instance, so a reader must be ready for none.
 */
#pragma once
// The request side of a settings measurement: the URL task's phase dates, the request facts
// and the network context.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "tresk/Main/Settings/SettingsMonitoringNetworkCipherSuite.hpp"
#include "tresk/Main/Settings/SettingsMonitoringNetworkTLSVersion.hpp"

namespace tresk {

/// Thread: any. Callback: none. Overlap: yes (each accessor takes the record's lock).
class SettingsRequestMonitoring {
public:
    // Virtual so that a record can be destroyed through a pointer to this base.
    virtual ~SettingsRequestMonitoring() = default;

    virtual std::optional<platform::foundation::Date> fetchStart() const = 0;
    virtual void setFetchStart(std::optional<platform::foundation::Date> value) = 0;
    // None is normal for the lookup and connect dates: a task that reuses an open connection has
    // neither phase.
    virtual std::optional<platform::foundation::Date> domainLookupStart() const = 0;
    virtual void setDomainLookupStart(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> domainLookupEnd() const = 0;
    virtual void setDomainLookupEnd(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> connectStart() const = 0;
    virtual void setConnectStart(std::optional<platform::foundation::Date> value) = 0;
    // The TLS handshake lies inside the connect phase: connectStart at 10 ms, this at 40 ms and
    // connectEnd at 90 ms mean 50 ms of handshake.
    virtual std::optional<platform::foundation::Date> secureConnectionStart() const = 0;
    virtual void setSecureConnectionStart(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> connectEnd() const = 0;
    virtual void setConnectEnd(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> requestStart() const = 0;
    virtual void setRequestStart(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> requestBodyStart() const = 0;
    virtual void setRequestBodyStart(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<platform::foundation::Date> requestEnd() const = 0;
    virtual void setRequestEnd(std::optional<platform::foundation::Date> value) = 0;
    virtual std::optional<std::string> httpVersion() const = 0;
    virtual void setHttpVersion(std::optional<std::string> value) = 0;
    virtual std::optional<SettingsMonitoringNetworkTLSVersion> tlsVersion() const = 0;
    // The conversion from a wire number gives none for an unlisted version, so none does not prove
    // a connection without TLS.
    virtual void setTlsVersion(std::optional<SettingsMonitoringNetworkTLSVersion> value) = 0;
    virtual std::optional<SettingsMonitoringNetworkCipherSuite> tlsCipher() const = 0;
    virtual void setTlsCipher(std::optional<SettingsMonitoringNetworkCipherSuite> value) = 0;
    virtual std::optional<std::string> connectionType() const = 0;
    virtual void setConnectionType(std::optional<std::string> value) = 0;
    virtual std::optional<std::string> cellOperator() const = 0;
    virtual void setCellOperator(std::optional<std::string> value) = 0;
    virtual std::optional<std::string> url() const = 0;
    virtual void setUrl(std::optional<std::string> value) = 0;
    virtual std::optional<std::string> requestEtag() const = 0;
    // The creator stores the same tag that it sends as If-None-Match; none means that the request
    // was not conditional.
    virtual void setRequestEtag(std::optional<std::string> value) = 0;
};

}  // namespace tresk
