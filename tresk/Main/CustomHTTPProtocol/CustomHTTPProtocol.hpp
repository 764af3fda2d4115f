#pragma once
// Request interception as a host app reaches it. Once registered (`start()`, or the library's
// request reporting), the class takes over every HTTP and HTTPS load of the shared URL session:
// each is re-issued through the library's private session, passed back to the loading system
// unchanged and measured for the request reports. The host may set a process-wide delegate (log
// lines, authentication challenges), a request mapper applied just before each load is
// re-issued, and report responses it served from a cache of its own.
//
// Threads: every class member may be called from any thread; the delegate and the mapper are
// read and set under a class-wide lock and always called outside it.
#include <cstdint>
#include <memory>
#include <optional>

#include "platform/network/URLAuthenticationChallenge.hpp"
#include "platform/network/URLProtocol.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLSessionTask.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocolDelegate.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomProtocolURLMapping.hpp"
#include "tresk/OVTreskExport.hpp"

namespace tresk {

/// One intercepted load; the library makes one for each load it takes over.
class OV_TRESK_API CustomHTTPProtocol : public platform::network::URLProtocol {
public:
    /// Posted on each load's client queue with the upload progress ("post-request-progress", a
    /// float with two decimals, and "uploaded-image-url").
    static constexpr const char* kPostRequestProgressNotification = "postRequestProgress";

    /// Registers the class with the URL-loading system (the shared session consults it).
    static void start();
    /// A response the host served from a cache of its own becomes a request report
    /// ({"request", "local_cache": "1", "response_size"}), delivered on the main queue.
    static void cacheRequestDidFinish(const platform::network::URLRequest& request, std::int64_t responseSize);

    static std::shared_ptr<CustomHTTPProtocolDelegate> delegate();
    /// Process-wide; nullptr removes it (challenges then get default handling).
    static void setDelegate(std::shared_ptr<CustomHTTPProtocolDelegate> delegate);
    static std::shared_ptr<CustomProtocolURLMapping> requestCustomMapper();
    /// Applied to every load just before it is re-issued; nullptr removes it.
    static void setRequestCustomMapper(std::shared_ptr<CustomProtocolURLMapping> mapper);

    /// The running data task; none once it is gone or the load was stopped.
    virtual std::shared_ptr<platform::network::URLSessionTask> task() const = 0;
    /// The challenge handed to the delegate and not yet resolved.
    virtual platform::network::URLAuthenticationChallengeRef pendingChallenge() const = 0;
    /// The delegate's answer to the pending challenge, from any thread: with a credential it is
    /// used, without one the challenge gets default handling. Any other challenge is only logged.
    virtual void resolveAuthenticationChallenge(const platform::network::URLAuthenticationChallengeRef& challenge,
                                                std::optional<platform::network::URLCredential> credential) = 0;

protected:
    using URLProtocol::URLProtocol;
};

}  // namespace tresk
