#pragma once
// Carries a task through an interception protocol: builds the protocol instance, runs its
// start and stop on the loading queue, and turns its client calls into the task's outcome.
// Every load is stopped exactly once, as the platform does: after it finished, failed or was
// redirected, or when the task cancels it. A stop that comes before the start has run means
// the instance is never started (and so never stopped).
#include <memory>
#include <mutex>

#include "platform/foundation/Date.hpp"
#include "platform/network/TaskLoader.hpp"
#include "platform/network/URLProtocol.hpp"

namespace platform::network {

class URLProtocolLoader final : public TaskLoader,
                                public URLProtocolClient,
                                public std::enable_shared_from_this<URLProtocolLoader> {
public:
    URLProtocolLoader(URLProtocolClassRef protocolClass, URLRequest request);

    void start(const std::shared_ptr<URLSessionTask>& task) override;
    void cancel() override;

    void urlProtocolDidReceiveResponse(URLProtocol& protocol, URLResponseRef response) override;
    void urlProtocolWasRedirectedToRequest(URLProtocol& protocol, URLRequest request,
                                           URLResponseRef redirectResponse) override;
    void urlProtocolDidLoadData(URLProtocol& protocol, const foundation::Data& data) override;
    void urlProtocolDidFinishLoading(URLProtocol& protocol) override;
    void urlProtocolDidFailWithError(URLProtocol& protocol, const foundation::Error& error) override;

private:
    std::shared_ptr<URLSessionTask> activeTask();
    void finish(std::optional<foundation::Error> error);
    /// Lets go of the task and the instance, and stops the instance on the loading queue; the
    /// first call only.
    void stop();

    const URLProtocolClassRef protocolClass_;
    const URLRequest request_;
    std::mutex mutex_;
    std::shared_ptr<URLSessionTask> task_;
    std::shared_ptr<URLProtocol> protocol_;
    bool stopRequested_ = false;
    bool started_ = false;  // on the loading queue only
    URLResponseRef response_;
    std::int64_t received_ = 0;
    foundation::Date startDate_;
};

}  // namespace platform::network
