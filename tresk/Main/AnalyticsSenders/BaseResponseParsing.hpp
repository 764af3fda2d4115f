#pragma once
// The reply-parser interface and its shared rules: transport errors, non-HTTP replies, status
// classes and HTTP 429 with its rate-limit headers. A parser supplies the HTTP step; the
// transport step is common to all.
#include <optional>
#include <string_view>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "tresk/Main/AnalyticsSenders/BaseResponseError.hpp"

namespace tresk {

namespace response_rules {

using platform::foundation::Data;
using platform::foundation::Error;

/// Transport step: -1009 / -1005 (any domain) give noInternetError, other errors systemError;
/// no response or a non-HTTP one gives appError. No value when the HTTP step should decide.
std::optional<BaseResponseError> transportFailure(const platform::network::URLResponseRef& response,
                                                  const std::optional<Error>& error);

/// 2xx success, 429 rateLimitError from the headers (default `defaultRateLimitInterval`),
/// anything else serverStatusCodeError. The body is not read.
platform::foundation::Status<BaseResponseError> parseDefault(const platform::network::HTTPURLResponse& response,
                                                             double defaultRateLimitInterval);

/// The delay asked for by "x-ratelimit-reset", "x-ratelimit-remaining" and "x-ratelimit-policy".
double parseRateLimitFrom(const platform::network::HTTPURLResponse& response, double defaultRateLimitInterval);

/// window ÷ limit (whole numbers) of a policy like "10;w=60", or none.
std::optional<double> getRateIntervalFromPolicy(std::string_view policy);

}  // namespace response_rules

template <typename ResponseData>
class BaseResponseParsing {
public:
    using ParseResult = platform::foundation::Result<ResponseData, BaseResponseError>;
    virtual ~BaseResponseParsing() = default;

    /// The whole classification of a finished exchange.
    virtual ParseResult parseUrlResponse(const platform::network::URLResponseRef& urlResponse,
                                         const std::optional<platform::foundation::Data>& data,
                                         const std::optional<platform::foundation::Error>& error) const {
        if (auto failure = response_rules::transportFailure(urlResponse, error)) return ParseResult(*failure);
        return parseHttpResponse(*platform::network::HTTPURLResponse::cast(urlResponse), data);
    }

    /// The parser's own reading of an HTTP reply.
    /// Thread: any (the session's delegate queue). Callback: none. Overlap: yes (const, no state).
    virtual ParseResult parseHttpResponse(const platform::network::HTTPURLResponse& httpResponse,
                                          const std::optional<platform::foundation::Data>& data) const = 0;
};

}  // namespace tresk
