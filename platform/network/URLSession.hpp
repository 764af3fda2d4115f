#pragma once
// Loads URL requests asynchronously. HTTP and HTTPS go through libcurl on the transfer engine's
// own thread; completions and delegate callbacks run on the delegate queue (a serial queue the
// owner names, or one the session makes). Redirects and challenges are settled one hop at a
// time, with the delegate's answers (see URLSessionTask.hpp). Transport failures arrive as
// NSURLErrorDomain errors (see URLError.hpp).
#include <memory>
#include <mutex>
#include <string>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/network/URLRequest.hpp"
#include "platform/network/URLSessionConfiguration.hpp"
#include "platform/network/URLSessionDelegate.hpp"
#include "platform/network/URLSessionTask.hpp"

namespace platform::network {

class URLSession : public std::enable_shared_from_this<URLSession> {
public:
    /// The process-wide session: default configuration, no delegate, its own delegate queue.
    static std::shared_ptr<URLSession> shared();
    /// The delegate is held weakly: it lives as long as its owner keeps it, not the session.
    static std::shared_ptr<URLSession> make(URLSessionConfiguration configuration,
                                            std::shared_ptr<URLSessionDelegate> delegate = nullptr,
                                            dispatch::QueueRef delegateQueue = nullptr);

    const URLSessionConfiguration& configuration() const { return configuration_; }
    const dispatch::QueueRef& delegateQueue() const { return delegateQueue_; }
    std::shared_ptr<URLSessionDelegate> delegate() const { return delegate_.lock(); }
    /// A label of the owner's choosing (empty unless set).
    std::string sessionDescription() const;
    void setSessionDescription(std::string description);
    /// True for the shared session alone: registered protocol classes serve it, no other.
    bool servesRegisteredProtocolClasses() const { return isShared_; }

    /// A suspended data task; `completion` (optional) receives the outcome in place of the
    /// delegate's response and data callbacks.
    std::shared_ptr<URLSessionDataTask> dataTaskWith(URLRequest request,
                                                     URLSessionTask::CompletionHandler completion = nullptr);

    URLSession(URLSessionConfiguration configuration, std::weak_ptr<URLSessionDelegate> delegate,
               dispatch::QueueRef delegateQueue);

private:
    friend struct SharedURLSessionSlot;

    bool isShared_ = false;
    mutable std::mutex descriptionMutex_;
    std::string sessionDescription_;
    URLSessionConfiguration configuration_;
    std::weak_ptr<URLSessionDelegate> delegate_;
    dispatch::QueueRef delegateQueue_;
};

}  // namespace platform::network
