#pragma once
// Turns a sender's prepared request into an upload attempt (not started).
#include <functional>
#include <memory>

#include "platform/foundation/Result.hpp"
#include "platform/network/URLRequest.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsRequest.hpp"
#include "tresk/Main/AnalyticsSenders/BaseResponseError.hpp"

namespace tresk {

using UploadOutcome = platform::foundation::Status<BaseResponseError>;
/// Called on the main thread with the classified outcome.
using UploadCompletion = std::function<void(UploadOutcome)>;

class AnalyticsRequestCreating {
public:
    virtual ~AnalyticsRequestCreating() = default;
    /// Thread: the sender's queue. Callback: later, on the main thread, after `startRequest`. Overlap: no.
    virtual std::shared_ptr<AnalyticsRequest> createWith(const platform::network::URLRequest& request, bool waitWhileSending,
                                                         UploadCompletion completion) const = 0;
};

}  // namespace tresk
