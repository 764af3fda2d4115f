/*
 * Sends one prepared URL request through the given session and hands the parsed result, success or
 * failure, to the completion.
 */
#include "tresk/Main/Settings/OVSettingsRequest.hpp"

namespace tresk {

OVSettingsRequest::OVSettingsRequest(std::shared_ptr<NetworkSession> session,
                                     platform::network::URLRequest request,
                                     AnyResponseParserBox<SettingsData> responseParser, Completion completion)
    : session_(std::move(session)),
      request_(std::move(request)),
      responseParser_(std::move(responseParser)),
      completion_(std::move(completion)) {}

void OVSettingsRequest::startRequest() {
    // The session's callback holds only a weak reference, so the owner must keep this object alive
    // until the answer arrives, or the completion never runs.
    std::weak_ptr<OVSettingsRequest> weak = weak_from_this();
    session_->loadDataWith(request_, [weak](auto data, auto response, auto error) {
        auto self = weak.lock();
        if (!self) return;
        auto result = self->responseParser_.parseUrlResponse(response, data, error);
        if (self->completion_) self->completion_(std::move(result));
    });
}

}  // namespace tresk
