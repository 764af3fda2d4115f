#include "platform/network/URLSessionTask.hpp"

#include "platform/network/CurlTransfer.hpp"
#include "platform/network/URLError.hpp"
#include "platform/network/URLProtocolLoader.hpp"
#include "platform/network/URLSession.hpp"

namespace platform::network {

namespace {

bool isSafeHeaderValue(const std::string& value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

bool isSafeHeaderName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name) {
        if (c <= 0x20 || c >= 0x7f || c == ':') return false;
    }
    return true;
}

std::optional<std::string> unsafeHeader(const URLRequest& request) {
    for (const auto& [name, value] : request.allHTTPHeaderFields()) {
        if (!isSafeHeaderName(name) || !isSafeHeaderValue(value)) return name;
    }
    return std::nullopt;
}

}  // namespace

URLSessionTask::URLSessionTask(std::shared_ptr<URLSession> session, URLRequest request, CompletionHandler completion,
                               std::uint64_t identifier)
    : session_(std::move(session)), originalRequest_(std::move(request)), identifier_(identifier),
      completion_(std::move(completion)) {}

URLResponseRef URLSessionTask::response() const {
    std::lock_guard lock(mutex_);
    return response_;
}

std::optional<foundation::Error> URLSessionTask::error() const {
    std::lock_guard lock(mutex_);
    return error_;
}

URLSessionTask::State URLSessionTask::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

std::shared_ptr<TaskLoader> URLSessionTask::chooseLoader(URLRequest& request) {
    const auto& config = session_->configuration();
    std::vector<URLProtocolClassRef> classes = config.protocolClasses;
    if (config.usesRegisteredProtocolClasses) {
        auto registered = URLProtocolRegistry::registeredClasses();
        classes.insert(classes.end(), registered.begin(), registered.end());
    }
    for (const auto& protocolClass : classes) {
        if (protocolClass && protocolClass->canInitWithRequest(request)) {
            return std::make_shared<URLProtocolLoader>(protocolClass, protocolClass->canonicalRequestForRequest(request));
        }
    }
    if (!request.url()) return nullptr;
    const std::string& scheme = request.url()->scheme();
    if (scheme != "http" && scheme != "https") return nullptr;
    if (request.timeoutInterval() <= 0) request.setTimeoutInterval(config.timeoutIntervalForRequest);
    return std::make_shared<CurlTransfer>(std::move(request), config.caFile);
}

void URLSessionTask::resume() {
    {
        std::lock_guard lock(mutex_);
        if (state_ != State::suspended) return;  // a task never returns to suspended
        state_ = State::running;
    }
    URLRequest request = originalRequest_;
    if (auto bad = unsafeHeader(request)) {
        // Refused before anything is sent: a CR or LF would let a value start new header lines.
        loaderDidComplete(urlError(NSURLErrorBadURL, "header field \"" + *bad + "\" has an invalid name or value"), {});
        return;
    }
    auto loader = chooseLoader(request);
    if (!loader) {
        loaderDidComplete(urlError(NSURLErrorUnsupportedURL, "unsupported URL"), {});
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed) return;  // cancelled meanwhile
        loader_ = loader;
    }
    loader->start(shared_from_this());
    // A cancel between publishing the loader and starting it found nothing running to stop.
    bool cancelled;
    {
        std::lock_guard lock(mutex_);
        cancelled = cancelRequested_;
    }
    if (cancelled) loader->cancel();
}

void URLSessionTask::cancel() {
    std::shared_ptr<TaskLoader> loader;
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed) return;
        cancelRequested_ = true;
        loader = loader_;
    }
    loaderDidComplete(urlError(NSURLErrorCancelled, "cancelled"), {});
    if (loader) loader->cancel();
}

void URLSessionTask::deliver(std::function<void(URLSession&, URLSessionTask&)> block) {
    auto self = shared_from_this();
    session_->delegateQueue()->async([self, block = std::move(block)] { block(*self->session_, *self); });
}

// Deliveries to the delegate are queued under the task's lock, so none can land behind the
// completion of a cancel that runs meanwhile.
void URLSessionTask::loaderDidReceiveResponse(URLResponseRef response) {
    std::lock_guard lock(mutex_);
    if (state_ == State::completed) return;
    response_ = response;
    if (completion_) return;
    deliver([response](URLSession& session, URLSessionTask& task) {
        if (auto delegate = session.delegate()) delegate->urlSessionDidReceiveResponse(session, task, response);
    });
}

void URLSessionTask::loaderDidReceiveData(const foundation::Data& data) {
    std::lock_guard lock(mutex_);
    if (state_ == State::completed) return;
    if (completion_) {
        data_.insert(data_.end(), data.begin(), data.end());
        return;
    }
    deliver([data](URLSession& session, URLSessionTask& task) {
        if (auto delegate = session.delegate()) delegate->urlSessionDidReceiveData(session, task, data);
    });
}

void URLSessionTask::loaderDidSendBodyData(std::int64_t bytesSent, std::int64_t totalBytesSent, std::int64_t totalExpected) {
    deliver([=](URLSession& session, URLSessionTask& task) {
        if (auto delegate = session.delegate())
            delegate->urlSessionDidSendBodyData(session, task, bytesSent, totalBytesSent, totalExpected);
    });
}

void URLSessionTask::loaderDidComplete(std::optional<foundation::Error> error, URLSessionTaskMetrics metrics) {
    CompletionHandler completion;
    foundation::Data data;
    URLResponseRef response;
    std::shared_ptr<TaskLoader> loader;  // released after the unlock
    {
        std::lock_guard lock(mutex_);
        if (state_ == State::completed) return;
        state_ = State::completed;
        error_ = error;
        completion = std::move(completion_);
        completion_ = nullptr;
        data = std::move(data_);
        response = response_;
        loader = std::move(loader_);
    }
    deliver([completion = std::move(completion), data = std::move(data), response, error,
             metrics = std::move(metrics)](URLSession& session, URLSessionTask& task) {
        auto delegate = session.delegate();
        if (delegate) delegate->urlSessionDidFinishCollecting(session, task, metrics);
        if (completion) {
            completion(error ? std::nullopt : std::optional<foundation::Data>(data), response, error);
        }
        if (delegate) delegate->urlSessionDidCompleteWithError(session, task, error);
    });
}

}  // namespace platform::network
