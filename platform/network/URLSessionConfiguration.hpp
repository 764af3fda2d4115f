#pragma once
// Settings a session is made with. `caFile` names a PEM bundle of trusted roots used in place of
// the system's (tests trust their throwaway certificate this way; verification stays on).
#include <optional>
#include <string>
#include <vector>

#include "platform/network/URLProtocol.hpp"

namespace platform::network {

struct URLSessionConfiguration {
    /// Seconds; a request whose own time-out is not positive uses this.
    double timeoutIntervalForRequest = 60.0;
    /// Interception classes asked before the process-wide registry; see URLProtocol.hpp.
    std::vector<URLProtocolClassRef> protocolClasses;
    /// Whether the process-wide registry is asked too (true for the default configuration).
    bool usesRegisteredProtocolClasses = true;
    std::optional<std::string> caFile;

    /// A fresh default configuration, carrying the process-wide CA file when one is set.
    static URLSessionConfiguration defaultConfiguration();
    /// The CA file every later default configuration (and the shared session) starts with.
    static void setDefaultCAFile(std::optional<std::string> path);
};

}  // namespace platform::network
