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
        if (stopRequested_) return;  // cancelled before it began: the instance is never started
        task_ = task;
        protocol_ = protocol;
        startDate_ = foundation::Date::now();
    }
    if (!protocol) {
        finish(foundation::Error::make(foundation::kURLErrorDomain, -1, "protocol class built no instance"));
        return;
    }
    loadingQueue()->async([self = shared_from_this(), protocol] {
        {
            // A stop queued ahead of this start (a cancel right after `start` let go of the
            // lock) has already run: the host cancelled, so nothing is sent.
            std::lock_guard lock(self->mutex_);
            if (self->stopRequested_) return;
        }
        self->started_ = true;
        protocol->startLoading();
    });
}

void URLProtocolLoader::cancel() { stop(); }

void URLProtocolLoader::stop() {
    std::shared_ptr<URLSessionTask> task;  // released after the unlock
    std::shared_ptr<URLProtocol> protocol;  // its class is the host's
    {
        std::lock_guard lock(mutex_);
        if (stopRequested_) return;
        stopRequested_ = true;
        task = std::move(task_);
        // Dropping the instance here breaks the loader <-> protocol cycle; the stop below holds
        // it until it has run.
        protocol = std::move(protocol_);
    }
    if (!protocol) return;
    loadingQueue()->async([self = shared_from_this(), protocol] {
        if (self->started_) protocol->stopLoading();
    });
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
    auto task = activeTask();
    if (!task) return;
    task->loaderWasRedirected(*this, std::move(request), std::move(redirectResponse));
    stop();  // the task follows the redirect on a new load; this one is over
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
    URLSessionTaskMetrics metrics;
    {
        std::lock_guard lock(mutex_);
        task = std::move(task_);  // what the instance reports after its end is ignored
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
    stop();
}

}  // namespace platform::network
