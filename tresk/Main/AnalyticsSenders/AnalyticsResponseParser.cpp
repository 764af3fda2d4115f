/*
 * Judges a reply by its status alone, never reading the body.
 */
#include "tresk/Main/AnalyticsSenders/AnalyticsResponseParser.hpp"

namespace tresk {

AnalyticsResponseParser::ParseResult AnalyticsResponseParser::parseHttpResponse(
    const platform::network::HTTPURLResponse& httpResponse, const std::optional<platform::foundation::Data>&) const {
    long status = httpResponse.statusCode();
    // Success makes the sender delete the batch, so 400 and 401 are not retried, while 403 becomes
    // serverStatusCodeError(403).
    if ((status >= 200 && status <= 399) || status == 400 || status == 401) return platform::foundation::Unit{};
    return response_rules::parseDefault(httpResponse, kDefaultRateLimitInterval);
}

}  // namespace tresk
