#pragma once
// Callbacks of a session about its tasks, delivered on the session's delegate queue, in the
// order things happened. Every member has a default: notifications do nothing, and a question
// (it comes with a completion handler) is answered at once with the platform's default answer:
// a redirect is followed, a challenge gets default handling, a response is allowed, a response
// is cached as proposed. A delegate that overrides a question answers through the handler,
// now or later, on any thread (see DelegateCompletion.hpp); the task waits meanwhile and its
// data is delivered only after "allow".
//
// Tasks made with a completion handler deliver their response and data through the handler
// only; redirects, challenges, metrics and completion reach the delegate for every task,
// metrics first.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/foundation/Error.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/CachedURLResponse.hpp"
#include "platform/network/DelegateCompletion.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLAuthenticationChallenge.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLResponse.hpp"
#include "platform/network/URLSessionTaskMetrics.hpp"

namespace platform::network {

class URLSession;
class URLSessionTask;

enum class URLSessionResponseDisposition { cancel = 0, allow = 1 };

/// The request to follow the redirect with, or none to deliver the redirect response itself.
using RedirectCompletion = DelegateCompletion<std::optional<URLRequest>>;
using ChallengeCompletion = DelegateCompletion<URLSessionAuthChallengeDisposition, std::optional<URLCredential>>;
using ResponseCompletion = DelegateCompletion<URLSessionResponseDisposition>;
/// The response to cache, or none to cache nothing.
using CacheCompletion = DelegateCompletion<std::optional<CachedURLResponse>>;

/// Thread: the session's delegate queue. Callback: a question's handler, now or later, any thread. Overlap: no.
class URLSessionDelegate {
public:
    virtual ~URLSessionDelegate() = default;

    // Questions.
    virtual void urlSessionWillPerformHTTPRedirection(URLSession&, URLSessionTask&,
                                                      const std::shared_ptr<const HTTPURLResponse>& /*response*/,
                                                      URLRequest newRequest, RedirectCompletion completionHandler) {
        completionHandler(std::move(newRequest));
    }
    virtual void urlSessionDidReceiveChallenge(URLSession&, URLSessionTask&, const URLAuthenticationChallengeRef&,
                                               ChallengeCompletion completionHandler) {
        completionHandler(URLSessionAuthChallengeDisposition::performDefaultHandling, std::nullopt);
    }
    /// The default tells the notification form below, then allows.
    virtual void urlSessionDidReceiveResponse(URLSession& session, URLSessionTask& task, const URLResponseRef& response,
                                              ResponseCompletion completionHandler) {
        urlSessionDidReceiveResponse(session, task, response);
        completionHandler(URLSessionResponseDisposition::allow);
    }
    virtual void urlSessionWillCacheResponse(URLSession&, URLSessionTask&, CachedURLResponse proposedResponse,
                                             CacheCompletion completionHandler) {
        completionHandler(std::move(proposedResponse));
    }

    // Notifications.
    virtual void urlSessionDidReceiveResponse(URLSession&, URLSessionTask&, const URLResponseRef&) {}
    virtual void urlSessionDidReceiveData(URLSession&, URLSessionTask&, const foundation::Data&) {}
    virtual void urlSessionDidSendBodyData(URLSession&, URLSessionTask&, std::int64_t /*bytesSent*/,
                                           std::int64_t /*totalBytesSent*/, std::int64_t /*totalBytesExpectedToSend*/) {}
    virtual void urlSessionDidFinishCollecting(URLSession&, URLSessionTask&, const URLSessionTaskMetrics&) {}
    virtual void urlSessionDidCompleteWithError(URLSession&, URLSessionTask&, const std::optional<foundation::Error>&) {}
};

}  // namespace platform::network
