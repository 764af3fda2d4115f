#pragma once
// An upload request as the object runtime sees it: an object of the runtime class
// "AnalyticsEventsBatchRequest" whose "appWillTerminate" reaches the request behind it.
#include <memory>

#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"
#include "tresk/Main/AnalyticsSenders/AnalyticsEventsBatchRequest.hpp"

namespace tresk {

class AnalyticsEventsBatchRequestSelectors {
public:
    static platform::objc::Class* runtimeClass();
    static std::shared_ptr<platform::objc::NSObject> bridge(std::shared_ptr<AnalyticsEventsBatchRequest> request);
};

}  // namespace tresk
