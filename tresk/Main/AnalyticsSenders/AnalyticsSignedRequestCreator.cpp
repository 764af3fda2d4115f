/*
 * Applies the optional signing step, then lets the inner creator build the attempt.
 */
#include "tresk/Main/AnalyticsSenders/AnalyticsSignedRequestCreator.hpp"

namespace tresk {

std::shared_ptr<AnalyticsRequest> AnalyticsSignedRequestCreator::createWith(const platform::network::URLRequest& request,
                                                                            bool waitWhileSending,
                                                                            UploadCompletion completion) const {
    // With no action, or one that returns none, the original request goes on, so a missing
    // signature does not stop the upload.
    std::optional<platform::network::URLRequest> signedRequest = signAction_ ? signAction_(request) : std::nullopt;
    return requestCreator_->createWith(signedRequest ? *signedRequest : request, waitWhileSending, std::move(completion));
}

}  // namespace tresk
