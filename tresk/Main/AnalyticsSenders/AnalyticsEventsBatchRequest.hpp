#pragma once
// One upload attempt: runs the request once on the session, keeps a background task open while
// the app is in the background, classifies the reply and reports it on the main thread. At app
// termination an attempt made with `waitWhileSending` blocks its queue (the analytics queue,
// never the main thread) until the reply is in or 3 s have passed.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/uikit/ApplicationNotifications.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/NetworkSession.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequest.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreating.hpp"
#include "tresk/Main/AnalyticsSenders/AnyResponseParserBox.hpp"
#include "tresk/Main/AnalyticsSenders/BackgroundTaskRunning.hpp"
#include "tresk/Main/AnalyticsSenders/SenderDefaults.hpp"

namespace tresk {

class AnalyticsEventsBatchRequest final : public AnalyticsRequest,
                                          public std::enable_shared_from_this<AnalyticsEventsBatchRequest> {
public:
    enum class State { idle, inProgress, success, failure };
    static constexpr double kTerminationWait = SenderDefaults::kTerminationWaitSeconds;
    /// The notification the termination wait listens for.
    static constexpr const char* kWillTerminateNotification = platform::uikit::UIApplicationWillTerminateNotification;

    /// Builds the attempt and registers it for the termination notification.
    static std::shared_ptr<AnalyticsEventsBatchRequest> make(std::shared_ptr<NetworkSession> session,
                                                             std::shared_ptr<DispatchQueueing> queue,
                                                             platform::network::URLRequest request,
                                                             AnyResponseParserBox<platform::foundation::Unit> responseParser,
                                                             bool waitWhileSending, UploadCompletion completion,
                                                             std::shared_ptr<BackgroundTaskRunning> backgroundTasks);
    ~AnalyticsEventsBatchRequest() override;

    /// Called once, on the analytics queue.
    void startRequest() override;

    const platform::network::URLRequest& request() const { return request_; }
    State state() const;

    AnalyticsEventsBatchRequest(std::shared_ptr<NetworkSession> session, std::shared_ptr<DispatchQueueing> queue,
                                platform::network::URLRequest request,
                                AnyResponseParserBox<platform::foundation::Unit> responseParser, bool waitWhileSending,
                                UploadCompletion completion, std::shared_ptr<BackgroundTaskRunning> backgroundTasks);

private:
    friend class AnalyticsEventsBatchRequestSelectors;  // "appWillTerminate" reaches it from the object runtime

    void handleUrlResponse(const platform::network::URLResponseRef& response,
                           const std::optional<platform::foundation::Data>& data,
                           const std::optional<platform::foundation::Error>& error);
    void appWillTerminate();
    void endBackgroundTaskIfNeeded();

    const std::shared_ptr<NetworkSession> session_;
    const std::shared_ptr<DispatchQueueing> queue_;
    const platform::network::URLRequest request_;
    const bool waitWhileSending_;
    const AnyResponseParserBox<platform::foundation::Unit> responseParser_;
    const UploadCompletion completion_;
    const std::shared_ptr<BackgroundTaskRunning> backgroundTasks_;

    // State and the termination wait share one mutex and condition: a reply that lands before
    // the wait begins is seen by its predicate.
    mutable std::mutex mutex_;
    std::condition_variable stateChanged_;
    State state_ = State::idle;
    std::optional<BackgroundTaskIdentifier> backgroundTaskId_;
    platform::foundation::ObserverRef terminateObserver_;
};

}  // namespace tresk
