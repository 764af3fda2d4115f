#pragma once
// The reply parser of the events and reports uploads: any 2xx or 3xx, and 400 and 401, count as
// delivered; other statuses follow the shared rules with a 15 s rate-limit default.
#include "tresk/Main/AnalyticsSenders/BaseResponseParsing.hpp"
#include "tresk/Main/AnalyticsSenders/SenderDefaults.hpp"

namespace tresk {

class AnalyticsResponseParser final : public BaseResponseParsing<platform::foundation::Unit> {
public:
    static constexpr double kDefaultRateLimitInterval = SenderDefaults::kRateLimitSeconds;

    ParseResult parseHttpResponse(const platform::network::HTTPURLResponse& httpResponse,
                                  const std::optional<platform::foundation::Data>& data) const override;
};

}  // namespace tresk
