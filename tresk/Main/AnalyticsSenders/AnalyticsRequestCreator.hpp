#pragma once
// Finishes an upload request (gzip body, "content-encoding", "User-Agent") and wraps it in an
// AnalyticsEventsBatchRequest on the given session and queue.
#include <memory>

#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/NetworkSession.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequestCreating.hpp"
#include "tresk/Main/AnalyticsSenders/BackgroundTaskRunning.hpp"

namespace tresk {

class AnalyticsRequestCreator final : public AnalyticsRequestCreating {
public:
    /// Defaults: the shared session, the analytics queue, no background tasks.
    AnalyticsRequestCreator();
    AnalyticsRequestCreator(std::shared_ptr<NetworkSession> session, std::shared_ptr<DispatchQueueing> queue,
                            std::shared_ptr<BackgroundTaskRunning> backgroundTasks);

    std::shared_ptr<AnalyticsRequest> createWith(const platform::network::URLRequest& request, bool waitWhileSending,
                                                 UploadCompletion completion) const override;

    /// The finished request alone: compressed body and the creator's headers.
    static platform::network::URLRequest finishedRequest(const platform::network::URLRequest& request);

private:
    std::shared_ptr<NetworkSession> session_;
    std::shared_ptr<DispatchQueueing> queue_;
    std::shared_ptr<BackgroundTaskRunning> backgroundTasks_;
};

}  // namespace tresk
