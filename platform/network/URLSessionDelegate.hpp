#pragma once
// Callbacks of a session about its tasks, delivered on the session's delegate queue. Every
// member has an empty default. Tasks made with a completion handler deliver their response and
// data through the handler only; metrics and completion reach the delegate for every task,
// metrics first.
#include <cstdint>
#include <optional>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/URLResponse.hpp"
#include "platform/network/URLSessionTaskMetrics.hpp"

namespace platform::network {

class URLSession;
class URLSessionTask;

class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;

    virtual void urlSessionDidReceiveResponse(URLSession&, URLSessionTask&, const URLResponseRef&) {}
    virtual void urlSessionDidReceiveData(URLSession&, URLSessionTask&, const foundation::Data&) {}
    virtual void urlSessionDidSendBodyData(URLSession&, URLSessionTask&, std::int64_t /*bytesSent*/,
                                           std::int64_t /*totalBytesSent*/, std::int64_t /*totalBytesExpectedToSend*/) {}
    virtual void urlSessionDidFinishCollecting(URLSession&, URLSessionTask&, const URLSessionTaskMetrics&) {}
    virtual void urlSessionDidCompleteWithError(URLSession&, URLSessionTask&, const std::optional<foundation::Error>&) {}
};

}  // namespace platform::network
