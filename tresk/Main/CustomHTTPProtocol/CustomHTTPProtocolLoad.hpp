#pragma once
// The library's side of request interception, behind the public `CustomHTTPProtocol`.
// Takes over the host app's HTTP and HTTPS loads: each one is marked (so it is declined when it
// comes back), mapped by the request-mapping hook, re-issued through the library's private
// demultiplexed session, and its every event is passed back to the loading system's client
// unchanged. Each load also ends in one measurement report, handed on the main queue to
// `ReporterRequestCompletionListener::shared()`, and upload progress is posted as
// "postRequestProgress".
//
// Threads: a load's own state is touched on its client queue (the queue `startLoading` ran on,
// where the demultiplexer delivers every session callback); challenge hand-over and withdrawal
// run on the main queue; the pending challenge, the task and the stop flag are under a lock.
// The delegate and the mapper are read and set under a class-wide lock and always called
// outside it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/RunLoopMode.hpp"
#include "platform/foundation/Date.hpp"
#include "platform/network/URLProtocol.hpp"
#include "platform/network/URLSessionDelegate.hpp"
#include "platform/network/URLSessionTask.hpp"
#include "tresk/Main/CustomHTTPProtocol/CollectedResponseBody.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocol.hpp"

namespace tresk {

class QNSURLSessionDemux;

// The class side (registration, the delegate and the mapper, the log) is defined with the
// public class, in CustomHTTPProtocol.cpp; one load in CustomHTTPProtocolLoad.cpp.
class CustomHTTPProtocolLoad final : public CustomHTTPProtocol,
                                     public platform::network::URLSessionDelegate,
                                     public std::enable_shared_from_this<CustomHTTPProtocolLoad> {
public:
    /// The request property that marks a request this class re-issued.
    static constexpr const char* kRecursiveFlagKey = "com.orvanta.tresk.CustomHTTPProtocol.recursiveFlagKey";

    // --- The class side -------------------------------------------------------------------
    /// The class as the loading system's registry holds it.
    static platform::network::URLProtocolClassRef protocolClass();
    static bool canInitWithRequest(const platform::network::URLRequest& request);
    /// Installs the mapper `make` builds only when none is set, in one step; true when it did.
    static bool setRequestCustomMapperIfUnset(const std::function<std::shared_ptr<CustomProtocolURLMapping>()>& make);
    /// The private session every load is re-issued through; it lists only this class.
    static std::shared_ptr<QNSURLSessionDemux> sharedDemux();

    // --- One load -------------------------------------------------------------------------
    CustomHTTPProtocolLoad(platform::network::URLRequest request,
                           std::shared_ptr<platform::network::URLProtocolClient> client);
    ~CustomHTTPProtocolLoad() override;

    void startLoading() override;
    void stopLoading() override;

    std::shared_ptr<platform::network::URLSessionTask> task() const override;
    platform::network::URLAuthenticationChallengeRef pendingChallenge() const override;
    void resolveAuthenticationChallenge(const platform::network::URLAuthenticationChallengeRef& challenge,
                                        std::optional<platform::network::URLCredential> credential) override;

    // The private session's callbacks, delivered on the client queue.
    void urlSessionWillPerformHTTPRedirection(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                              const std::shared_ptr<const platform::network::HTTPURLResponse>& response,
                                              platform::network::URLRequest newRequest,
                                              platform::network::RedirectCompletion completionHandler) override;
    void urlSessionDidReceiveChallenge(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                       const platform::network::URLAuthenticationChallengeRef& challenge,
                                       platform::network::ChallengeCompletion completionHandler) override;
    void urlSessionDidReceiveResponse(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                      const platform::network::URLResponseRef& response,
                                      platform::network::ResponseCompletion completionHandler) override;
    void urlSessionWillCacheResponse(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                     platform::network::CachedURLResponse proposedResponse,
                                     platform::network::CacheCompletion completionHandler) override;
    void urlSessionDidReceiveData(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                  const platform::foundation::Data& data) override;
    void urlSessionDidSendBodyData(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                   std::int64_t bytesSent, std::int64_t totalBytesSent,
                                   std::int64_t totalBytesExpectedToSend) override;
    void urlSessionDidFinishCollecting(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                       const platform::network::URLSessionTaskMetrics& metrics) override;
    void urlSessionDidCompleteWithError(platform::network::URLSession&, platform::network::URLSessionTask& task,
                                        const std::optional<platform::foundation::Error>& error) override;

private:
    friend class CustomHTTPProtocol;  // its cache reports take the one hand-off

    /// A line for the delegate; `line` is only built when there is a delegate to read it.
    static void log(CustomHTTPProtocolLoad* protocol, const std::function<std::string()>& line);
    /// The single hand-off of a finished report: the listener's block, read and called on the main queue.
    static void reportWithData(platform::foundation::Dictionary report);

    void performOnClientQueue(std::function<void(CustomHTTPProtocolLoad&)> block);
    void mainThreadDidReceiveAuthenticationChallenge(const platform::network::URLAuthenticationChallengeRef& challenge,
                                                     platform::network::ChallengeCompletion completionHandler);
    void clientThreadCompleteChallenge(platform::network::ChallengeCompletion completionHandler,
                                       platform::network::URLSessionAuthChallengeDisposition disposition,
                                       std::optional<platform::network::URLCredential> credential);
    void cancelPendingChallenge();
    void invalidateStartDate();
    /// A redirect keeps the host's own header values: the redirected load is mapped afresh.
    platform::network::URLRequest unmappedHeaders(platform::network::URLRequest redirected) const;

    // Touched on the client queue only.
    platform::dispatch::QueueRef clientThread_;
    std::vector<platform::dispatch::RunLoopMode> modes_;
    std::optional<double> startTime_;
    std::optional<platform::foundation::Date> startDate_;
    std::optional<CollectedResponseBody> mutableData_;
    platform::network::URLResponseRef response_;
    std::optional<double> delta_;
    platform::network::HeaderFields recursiveHeaders_;  // of the request as re-issued (its body is not kept twice)
    std::optional<double> authenticationTime_;
    std::shared_ptr<CustomHTTPProtocolLoad> keepAliveUntilCompletion_;  // set by a stop, cleared by the end
    bool clientToldEnd_ = false;  // the client has had its failure or finish
    std::atomic<bool> finished_{false};

    mutable std::mutex mutex_;  // guards what follows
    std::weak_ptr<platform::network::URLSessionTask> activeTask_;
    bool stopped_ = false;
    platform::network::URLAuthenticationChallengeRef pendingChallenge_;
    std::optional<platform::network::ChallengeCompletion> pendingChallengeCompletionHandler_;
};

}  // namespace tresk
