#pragma once
// Settings a session is made with. `caFile` names a PEM bundle of trusted roots used in place of
// the system's (tests trust their throwaway certificate this way; verification stays on).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/URLProtocol.hpp"

namespace platform::network {

struct URLSessionConfiguration {
    /// Seconds; a request whose own time-out is not positive uses this.
    double timeoutIntervalForRequest = 60.0;
    /// Interception classes asked before anything else; the process-wide registry is asked
    /// after them for the shared session only (see URLProtocol.hpp).
    std::vector<URLProtocolClassRef> protocolClasses;
    std::optional<std::string> caFile;
    /// The most a response body may decode to; a larger one fails the task with
    /// NSURLErrorDataLengthExceedsMaximum before the excess is read into memory.
    std::int64_t maximumResponseBodyBytes = kDefaultMaximumResponseBodyBytes;
    static constexpr std::int64_t kDefaultMaximumResponseBodyBytes = 64 * 1024 * 1024;

    /// A fresh default configuration, carrying the process-wide CA file when one is set.
    static URLSessionConfiguration defaultConfiguration();
    /// The CA file every later default configuration (and the shared session) starts with.
    static void setDefaultCAFile(std::optional<std::string> path);
};

}  // namespace platform::network
