/*
 * Carries one upload from its start to a reported outcome. Starting marks the attempt in progress
 * and hops to the main queue, which opens a background task if needed and hands the request to the
 * session; the reply is parsed, stored as the final state and reported on the main queue. The
 * mutex guards the state and the background task identifier, and the condition variable wakes a
 * termination wait. Instances must be owned by a shared pointer, since the asynchronous steps
 * capture one to keep the attempt alive.
 */
#include "tresk/Main/AnalyticsSenders/AnalyticsEventsBatchRequest.hpp"

#include <chrono>

#include "platform/dispatch/DispatchQueue.hpp"

namespace tresk {

using platform::dispatch::DispatchQueue;

std::shared_ptr<AnalyticsEventsBatchRequest> AnalyticsEventsBatchRequest::make(
    std::shared_ptr<NetworkSession> session, std::shared_ptr<DispatchQueueing> queue, platform::network::URLRequest request,
    AnyResponseParserBox<platform::foundation::Unit> responseParser, bool waitWhileSending, UploadCompletion completion,
    std::shared_ptr<BackgroundTaskRunning> backgroundTasks) {
    auto made = std::make_shared<AnalyticsEventsBatchRequest>(std::move(session), std::move(queue), std::move(request),
                                                              std::move(responseParser), waitWhileSending,
                                                              std::move(completion), std::move(backgroundTasks));
    // Registration follows construction because the handler needs a weak pointer to an existing
    // owner. A strong one would let the handler keep the attempt alive through the observer the
    // attempt itself stores.
    std::weak_ptr<AnalyticsEventsBatchRequest> weak = made;
    made->terminateObserver_ = platform::foundation::NotificationCenter::defaultCenter()->addObserver(
        kWillTerminateNotification, nullptr, nullptr, [weak](const platform::foundation::Notification&) {
            if (auto self = weak.lock()) self->appWillTerminate();
        });
    return made;
}

AnalyticsEventsBatchRequest::AnalyticsEventsBatchRequest(std::shared_ptr<NetworkSession> session,
                                                         std::shared_ptr<DispatchQueueing> queue,
                                                         platform::network::URLRequest request,
                                                         AnyResponseParserBox<platform::foundation::Unit> responseParser,
                                                         bool waitWhileSending, UploadCompletion completion,
                                                         std::shared_ptr<BackgroundTaskRunning> backgroundTasks)
    : session_(std::move(session)),
      queue_(std::move(queue)),
      request_(std::move(request)),
      waitWhileSending_(waitWhileSending),
      responseParser_(std::move(responseParser)),
      completion_(std::move(completion)),
      backgroundTasks_(backgroundTasks ? std::move(backgroundTasks) : BackgroundTaskRunning::trivial()) {}

AnalyticsEventsBatchRequest::~AnalyticsEventsBatchRequest() {
    // A task left open by a failure ends with the attempt.
    endBackgroundTaskIfNeeded();
}

AnalyticsEventsBatchRequest::State AnalyticsEventsBatchRequest::state() const {
    std::lock_guard lock(mutex_);
    return state_;
}

// Takes the identifier out under the lock and leaves the invalid mark, so when expiry, success and
// destruction compete, only one call ends a given task. The mutex is released before the platform
// call, so it is not held during it.
void AnalyticsEventsBatchRequest::endBackgroundTaskIfNeeded() {
    BackgroundTaskIdentifier identifier = kInvalidBackgroundTask;
    {
        std::lock_guard lock(mutex_);
        if (!backgroundTaskId_ || *backgroundTaskId_ == kInvalidBackgroundTask) return;
        identifier = *backgroundTaskId_;
        backgroundTaskId_ = kInvalidBackgroundTask;
    }
    backgroundTasks_->endBackgroundTask(identifier);
}

void AnalyticsEventsBatchRequest::startRequest() {
    endBackgroundTaskIfNeeded();
    {
        // Set before the hop to the main queue, so a termination wait that begins in between
        // already finds an attempt to wait for.
        std::lock_guard lock(mutex_);
        state_ = State::inProgress;
    }
    auto self = shared_from_this();
    DispatchQueue::main()->async([self] {
        if (self->backgroundTasks_->applicationIsInBackground()) {
            std::weak_ptr<AnalyticsEventsBatchRequest> weak = self;
            auto identifier = self->backgroundTasks_->beginBackgroundTask([weak] {
                if (auto request = weak.lock()) request->endBackgroundTaskIfNeeded();
            });
            std::lock_guard lock(self->mutex_);
            self->backgroundTaskId_ = identifier;
        }
        self->session_->loadDataWith(self->request_, [self](auto data, auto response, auto error) {
            self->handleUrlResponse(response, data, error);
        });
    });
}

void AnalyticsEventsBatchRequest::handleUrlResponse(const platform::network::URLResponseRef& response,
                                                    const std::optional<platform::foundation::Data>& data,
                                                    const std::optional<platform::foundation::Error>& error) {
    UploadOutcome outcome = responseParser_.parseUrlResponse(response, data, error);
    {
        std::lock_guard lock(mutex_);
        state_ = outcome ? State::success : State::failure;
    }
    // The state is final before waiters wake and before the completion is queued, so both see the
    // outcome.
    stateChanged_.notify_all();
    auto self = shared_from_this();
    DispatchQueue::main()->async([self, outcome] {
        if (self->completion_) self->completion_(outcome);
        // Ended after the completion, so what the completion does synchronously is still covered
        // by the task.
        if (outcome) self->endBackgroundTaskIfNeeded();
    });
}

void AnalyticsEventsBatchRequest::appWillTerminate() {
    auto self = shared_from_this();
    queue_->async([self] {
        if (!self->waitWhileSending_) return;
        std::unique_lock lock(self->mutex_);
        // The predicate is tested before sleeping, so an attempt that is idle or already answered
        // returns at once. The mutex is released while waiting, which lets the reply store its
        // state.
        self->stateChanged_.wait_for(lock, std::chrono::duration<double>(kTerminationWait),
                                     [&] { return self->state_ != State::inProgress; });
    });
}

}  // namespace tresk
