#pragma once
// One settings GET: started once, its answer parsed on the session's delegate queue and
// handed to the completion there. Once the request object is gone nothing is delivered.
#include <functional>
#include <memory>

#include "platform/foundation/Result.hpp"
#include "platform/network/URLRequest.hpp"
#include "tresk/Core/NetworkSession.hpp"
#include "tresk/Main/AnalyticsSenders/AnyResponseParserBox.hpp"
#include "tresk/Main/Settings/OVSettingsRequestResponseHeaderParameters.hpp"
#include "tresk/Main/Settings/OVSettingsRequestSettingsData.hpp"
#include "tresk/Main/Settings/OVSettingsRequestSettingsError.hpp"

namespace tresk {

class OVSettingsRequest : public std::enable_shared_from_this<OVSettingsRequest> {
public:
    using SettingsData = OVSettingsRequestSettingsData;
    using ResponseHeaderParameters = OVSettingsRequestResponseHeaderParameters;
    using SettingsError = OVSettingsRequestSettingsError;
    using Completion = std::function<void(platform::foundation::Result<SettingsData, BaseResponseError>)>;

    OVSettingsRequest(std::shared_ptr<NetworkSession> session, platform::network::URLRequest request,
                      AnyResponseParserBox<SettingsData> responseParser, Completion completion);

    const platform::network::URLRequest& request() const { return request_; }
    /// Loads the request once.
    void startRequest();

private:
    const std::shared_ptr<NetworkSession> session_;
    const platform::network::URLRequest request_;
    const AnyResponseParserBox<SettingsData> responseParser_;
    const Completion completion_;
};

}  // namespace tresk
