#include "platform/network/URLProtocolLoader.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/network/URLSessionTask.hpp"

namespace platform::network {

namespace {

// Protocol code may block; it never runs on the transfer engine's thread or a delegate queue.
// Never destroyed: destroying it at exit would join its thread behind a load that may block.
const dispatch::QueueRef& loadingQueue() {
    static const auto* queue = new dispatch::QueueRef(dispatch::DispatchQueue::make("URLProtocol loading"));
    return *queue;
}

}  // namespace

URLProtocolLoader::URLProtocolLoader(URLProtocolClassRef protocolClass, URLRequest request)
    : protocolClass_(std::move(protocolClass)), request_(std::move(request)) {}

void URLProtocolLoader::start(const std::shared_ptr<URLSessionTask>& task) {
    std::shared_ptr<URLProtocol> protocol = protocolClass_->makeProtocol(request_, shared_from_this());
    {
        std::lock_guard lock(mutex_);
        task_ = task;
        protocol_ = protocol;
        startDate_ = foundation::Date::now();
    }
    if (!protocol) {
        finish(foundation::Error::make(foundation::kURLErrorDomain, -1, "protocol class built no instance"));
        return;
    }
    loadingQueue()->async([protocol] { protocol->startLoading(); });
}

void URLProtocolLoader::cancel() {
    std::shared_ptr<URLProtocol> protocol;
    {
        std::lock_guard lock(mutex_);
        task_.reset();
        protocol = std::move(protocol_);
    }
    if (protocol) loadingQueue()->async([protocol] { protocol->stopLoading(); });
}

std::shared_ptr<URLSessionTask> URLProtocolLoader::activeTask() {
    std::lock_guard lock(mutex_);
    return task_;
}

void URLProtocolLoader::urlProtocolDidReceiveResponse(URLProtocol&, URLResponseRef response) {
    {
        std::lock_guard lock(mutex_);
        response_ = response;
    }
    if (auto task = activeTask()) task->loaderDidReceiveResponse(*this, std::move(response));
}

void URLProtocolLoader::urlProtocolWasRedirectedToRequest(URLProtocol&, URLRequest request, URLResponseRef redirectResponse) {
    if (auto task = activeTask()) task->loaderWasRedirected(*this, std::move(request), std::move(redirectResponse));
}

void URLProtocolLoader::urlProtocolDidLoadData(URLProtocol&, const foundation::Data& data) {
    {
        std::lock_guard lock(mutex_);
        received_ += static_cast<std::int64_t>(data.size());
    }
    if (auto task = activeTask()) task->loaderDidReceiveData(*this, data);
}

void URLProtocolLoader::urlProtocolDidFinishLoading(URLProtocol&) { finish(std::nullopt); }

void URLProtocolLoader::urlProtocolDidFailWithError(URLProtocol&, const foundation::Error& error) { finish(error); }

void URLProtocolLoader::finish(std::optional<foundation::Error> error) {
    std::shared_ptr<URLSessionTask> task;
    std::shared_ptr<URLProtocol> protocol;  // released after the unlock: its class is the host's
    URLSessionTaskMetrics metrics;
    {
        std::lock_guard lock(mutex_);
        task = std::move(task_);
        // Dropping the instance here breaks the loader <-> protocol cycle.
        protocol = std::move(protocol_);
        URLSessionTaskTransactionMetrics transaction;
        transaction.request = request_;
        transaction.response = response_;
        transaction.fetchStartDate = startDate_;
        transaction.responseEndDate = foundation::Date::now();
        transaction.countOfResponseBodyBytesReceived = received_;
        transaction.countOfResponseBodyBytesAfterDecoding = received_;
        transaction.resourceFetchType = URLSessionTaskTransactionMetrics::ResourceFetchType::unknown;
        metrics.taskInterval = {startDate_, transaction.responseEndDate->timeIntervalSince(startDate_)};
        metrics.transactionMetrics.push_back(std::move(transaction));
    }
    if (task) task->loaderDidComplete(*this, std::move(error), std::move(metrics));
}

}  // namespace platform::network
