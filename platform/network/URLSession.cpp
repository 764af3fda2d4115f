/*
 * Creates sessions, keeps the shared one in a process-wide slot, and makes the tasks that load
 * through them. A task receives a shared pointer to its session along with the request, the
 * completion and a fresh identifier.
 */
#include "platform/network/URLSession.hpp"

#include "platform/foundation/ProcessShared.hpp"

#include <atomic>
#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::network {

// Named as a friend by URLSession, which lets the factory below set the private flag.
struct SharedURLSessionSlot {
    // Work still running on other threads while the process exits loads through it.
    static foundation::ProcessShared<URLSession>& slot() {
        static auto& slot = foundation::ProcessShared<URLSession>::make([] {
            auto session = URLSession::make(URLSessionConfiguration::defaultConfiguration());
            // Set before the factory returns the session, because the flag is read without a lock.
            session->isShared_ = true;
            return session;
        });
        return slot;
    }
};

namespace {

// One counter serves all sessions, so identifiers start at 1 and are unique across the process,
// not just within a session.
std::atomic<std::uint64_t> nextTaskIdentifier{1};

const testing::ResetHook resetShared([] { SharedURLSessionSlot::slot().reset(); });

}  // namespace

URLSession::URLSession(URLSessionConfiguration configuration, std::weak_ptr<URLSessionDelegate> delegate,
                       dispatch::QueueRef delegateQueue)
    : configuration_(std::move(configuration)), delegate_(std::move(delegate)), delegateQueue_(std::move(delegateQueue)) {
    if (!delegateQueue_) delegateQueue_ = dispatch::DispatchQueue::make("URLSession delegate queue");
}

std::shared_ptr<URLSession> URLSession::shared() { return SharedURLSessionSlot::slot().get(); }

std::shared_ptr<URLSession> URLSession::make(URLSessionConfiguration configuration,
                                             std::shared_ptr<URLSessionDelegate> delegate,
                                             dispatch::QueueRef delegateQueue) {
    // The constructor takes the delegate as a weak pointer, so a delegate that the caller does not
    // keep is gone soon after this call.
    return std::make_shared<URLSession>(std::move(configuration), delegate, std::move(delegateQueue));
}

std::string URLSession::sessionDescription() const {
    std::lock_guard lock(descriptionMutex_);
    return sessionDescription_;
}

void URLSession::setSessionDescription(std::string description) {
    std::lock_guard lock(descriptionMutex_);
    sessionDescription_ = std::move(description);
}

std::shared_ptr<URLSessionDataTask> URLSession::dataTaskWith(URLRequest request, URLSessionTask::CompletionHandler completion) {
    // shared_from_this needs a session owned by a shared_ptr, as make() provides; on any other it
    // throws std::bad_weak_ptr.
    return std::make_shared<URLSessionTask>(shared_from_this(), std::move(request), std::move(completion),
                                            nextTaskIdentifier.fetch_add(1));
}

}  // namespace platform::network
