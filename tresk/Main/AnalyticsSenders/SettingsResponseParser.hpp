#pragma once
// Turns the answer of the settings GET into a validated settings dictionary, a "nothing
// changed" verdict (304) or an error, always with the answer's location and entity-tag
// headers, and stamps the response side of the settings measurement. Runs on the URL session's
// delegate queue; never throws, logs nothing.
#include <memory>
#include <optional>
#include <string_view>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "tresk/Main/AnalyticsSenders/BaseResponseParsing.hpp"
#include "tresk/Main/Settings/OVSettingsRequestResponseHeaderParameters.hpp"
#include "tresk/Main/Settings/OVSettingsRequestSettingsData.hpp"
#include "tresk/Main/Settings/OVSettingsRequestSettingsError.hpp"
#include "tresk/Main/Settings/SettingsNetworkMonitoring.hpp"

namespace tresk {

class SettingsResponseParser final : public BaseResponseParsing<OVSettingsRequestSettingsData> {
public:
    using ResponseData = OVSettingsRequestSettingsData;
    static constexpr double kDefaultRateLimitInterval = 1.0;
    /// The domain of the error a rejected body is wrapped in (code: the case's position).
    static constexpr const char* kSettingsErrorDomain = "OVSettingsRequest.SettingsError";

    /// Bounds of a settings body; a larger or deeper body counts as an empty reply.
    static constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;
    static constexpr std::size_t kMaxBodyDepth = 64;

    explicit SettingsResponseParser(std::shared_ptr<SettingsNetworkMonitoring> monitoringMetrics = nullptr)
        : monitoringMetrics_(std::move(monitoringMetrics)) {}

    const std::shared_ptr<SettingsNetworkMonitoring>& monitoringMetrics() const { return monitoringMetrics_; }

    /// 2xx: the body; 304: nothing changed; other statuses: the shared rules. Every HTTP answer
    /// is stamped into the measurement.
    ParseResult parseHttpResponse(const platform::network::HTTPURLResponse& httpResponse,
                                  const std::optional<platform::foundation::Data>& data) const override;

    /// A rejected body as the parse error it travels in, and back.
    static BaseResponseError parseError(OVSettingsRequestSettingsError error);
    static std::optional<OVSettingsRequestSettingsError> settingsErrorOf(const BaseResponseError& error);

    /// "country-code", "longitude", "latitude" by exact name, "etag" in any letter case.
    static OVSettingsRequestResponseHeaderParameters parseResponseHeaderOf(const platform::network::HTTPURLResponse& response);
    /// The body of a 2xx answer: JSON object, nulls removed, non-empty and valid.
    static platform::foundation::Result<ResponseData, OVSettingsRequestSettingsError> handleResponseData(
        const std::optional<platform::foundation::Data>& body, const OVSettingsRequestResponseHeaderParameters& headers);
    /// "experiments" and "segments" arrays, then a "status" text other than "success"; none when valid.
    static std::optional<OVSettingsRequestSettingsError> validateResponse(const platform::foundation::Dictionary& response);
    /// Status, "Server-Timing", "cf-cache-status", the entity tag and the parsing end.
    void collectMetricsFrom(const platform::network::HTTPURLResponse& response,
                            const OVSettingsRequestResponseHeaderParameters& headers) const;

private:
    std::shared_ptr<SettingsNetworkMonitoring> monitoringMetrics_;
};

}  // namespace tresk
