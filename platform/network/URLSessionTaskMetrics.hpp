#pragma once
// Timing and size facts of one finished task, taken from the transfer engine's own timers.
// Dates are wall dates: the fetch start is Date::now() when the transfer began and every later
// mark is that date plus the engine's measured offset. A mark the exchange did not go through
// (name lookup and connect on a reused connection, TLS over plain HTTP) is absent.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Date.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLResponse.hpp"

namespace platform::network {

struct URLSessionTaskTransactionMetrics {
    enum class ResourceFetchType { unknown, networkLoad, serverPush, localCache };

    URLRequest request;
    URLResponseRef response;

    std::optional<foundation::Date> fetchStartDate;
    std::optional<foundation::Date> domainLookupStartDate;
    std::optional<foundation::Date> domainLookupEndDate;
    std::optional<foundation::Date> connectStartDate;
    std::optional<foundation::Date> secureConnectionStartDate;
    std::optional<foundation::Date> secureConnectionEndDate;
    std::optional<foundation::Date> connectEndDate;
    std::optional<foundation::Date> requestStartDate;
    std::optional<foundation::Date> requestEndDate;
    std::optional<foundation::Date> responseStartDate;
    std::optional<foundation::Date> responseEndDate;

    std::int64_t countOfRequestHeaderBytesSent = 0;
    std::int64_t countOfRequestBodyBytesSent = 0;
    std::int64_t countOfResponseHeaderBytesReceived = 0;
    std::int64_t countOfResponseBodyBytesReceived = 0;
    std::int64_t countOfResponseBodyBytesAfterDecoding = 0;

    /// "http/1.0", "http/1.1", "h2", "h3"; absent when no exchange took place.
    std::optional<std::string> networkProtocolName;
    /// The TLS version number as on the wire (0x0303 TLS 1.2, 0x0304 TLS 1.3).
    std::optional<std::uint16_t> negotiatedTLSProtocolVersion;
    /// The IANA cipher suite number (0x1301 TLS_AES_128_GCM_SHA256, ...).
    std::optional<std::uint16_t> negotiatedTLSCipherSuite;
    bool isReusedConnection = false;
    ResourceFetchType resourceFetchType = ResourceFetchType::networkLoad;
    std::optional<std::string> remoteAddress;
    std::optional<int> remotePort;
};

struct DateInterval {
    foundation::Date start;
    double duration = 0;
};

struct URLSessionTaskMetrics {
    std::vector<URLSessionTaskTransactionMetrics> transactionMetrics;
    DateInterval taskInterval;
    int redirectCount = 0;
};

}  // namespace platform::network
