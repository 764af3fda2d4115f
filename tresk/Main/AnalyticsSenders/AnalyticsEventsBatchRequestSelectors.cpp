/*
 * Publishes a runtime class whose "appWillTerminate" method calls the C++ request, and wraps
 * requests as objects of that class. Both the load-time constant at the bottom and each `bridge`
 * call go through `runtimeClass`, so they share one class pointer.
 */
#include "tresk/Main/AnalyticsSenders/AnalyticsEventsBatchRequestSelectors.hpp"

#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/Runtime.hpp"

namespace tresk {

platform::objc::Class* AnalyticsEventsBatchRequestSelectors::runtimeClass() {
    // A function-local static is initialised once even if threads race here, so the class name is
    // not defined twice.
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "AnalyticsEventsBatchRequest", platform::objc::NSObject::classObject(),
        {platform::objc::bridgedMethod<AnalyticsEventsBatchRequest, void>(
            "appWillTerminate", [](AnalyticsEventsBatchRequest& request) { request.appWillTerminate(); })});
    return cls;
}

std::shared_ptr<platform::objc::NSObject> AnalyticsEventsBatchRequestSelectors::bridge(
    std::shared_ptr<AnalyticsEventsBatchRequest> request) {
    return std::make_shared<platform::objc::BridgedObject<AnalyticsEventsBatchRequest>>(runtimeClass(), std::move(request));
}

namespace {
// Registered when the library is loaded, so the class is there before any library call.
[[maybe_unused]] platform::objc::Class* const registeredAtLoad = AnalyticsEventsBatchRequestSelectors::runtimeClass();
}  // namespace

}  // namespace tresk
