/*
 * Sorts a settings answer by HTTP status: a 2xx body is parsed, stripped of nulls and validated, a
 * 304 becomes "no changes", and the rest goes to the shared response rules. The headers are read
 * once up front and serve both the result and the measurement. A rejected body starts as a
 * settings error and leaves wrapped in the general response error, from which settingsErrorOf can
 * recover it. The measurement object is optional and is the parser's one piece of state.
 */
#include "tresk/Main/AnalyticsSenders/SettingsResponseParser.hpp"

#include "platform/foundation/JSONSerialization.hpp"
#include "tresk/Core/JSONUtilities.hpp"

namespace tresk {

using platform::foundation::Data;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::JSONReadOptions;
using platform::foundation::JSONSerialization;
using platform::foundation::Result;
using platform::foundation::Value;
using platform::network::HTTPURLResponse;
using Error = OVSettingsRequestSettingsError;

namespace {

// A header whose value is not text counts as absent.
std::optional<std::string> exactHeader(const Dictionary& headers, std::string_view name) {
    auto it = headers.find(name);
    if (it == headers.end() || !it->second.isString()) return std::nullopt;
    return *it->second.asString();
}

}  // namespace

SettingsResponseParser::ParseResult SettingsResponseParser::parseHttpResponse(const HTTPURLResponse& httpResponse,
                                                                            const std::optional<Data>& data) const {
    auto headers = parseResponseHeaderOf(httpResponse);
    // The branches return from this lambda, not from the method, so error outcomes reach the
    // metrics call below as well.
    auto result = [&]() -> ParseResult {
        long status = httpResponse.statusCode();
        if (status >= 200 && status <= 299) {
            auto handled = handleResponseData(data, headers);
            if (!handled.ok()) return parseError(handled.error());
            return std::move(handled.value());
        }
        if (status == 304) return ResponseData::noChanges(headers);
        // The shared rules get the first say on the remaining statuses. A status they raise no
        // error for still ends as a status-code error, so nothing outside 2xx and 304 passes as
        // success.
        auto classified = response_rules::parseDefault(httpResponse, kDefaultRateLimitInterval);
        if (!classified.ok()) return classified.error();
        return BaseResponseError::serverStatusCodeError(status);
    }();
    // Has to follow the parsing, because it stamps the parsing end with the current time.
    collectMetricsFrom(httpResponse, headers);
    return result;
}

BaseResponseError SettingsResponseParser::parseError(Error error) {
    return BaseResponseError::parseError(platform::foundation::Error::make(
        kSettingsErrorDomain, static_cast<long>(error), std::string(stringValue(error))));
}

// Undoes parseError. Domain and range are checked before the cast, so a foreign error or a code
// such as -1 gives none instead of a case that does not exist.
std::optional<Error> SettingsResponseParser::settingsErrorOf(const BaseResponseError& error) {
    if (error.kind() != BaseResponseError::Kind::parseError || !error.error()) return std::nullopt;
    const auto& underlying = *error.error();
    if (underlying.domain != kSettingsErrorDomain) return std::nullopt;
    if (underlying.code < 0 || underlying.code > static_cast<long>(Error::invalidParser)) return std::nullopt;
    return static_cast<Error>(underlying.code);
}

OVSettingsRequestResponseHeaderParameters SettingsResponseParser::parseResponseHeaderOf(const HTTPURLResponse& response) {
    const auto& headers = response.allHeaderFields();
    return OVSettingsRequestResponseHeaderParameters{
        exactHeader(headers, "country-code"),
        exactHeader(headers, "longitude"),
        exactHeader(headers, "latitude"),
        response.valueForHTTPHeaderField("etag"),
    };
}

Result<SettingsResponseParser::ResponseData, Error> SettingsResponseParser::handleResponseData(
    const std::optional<Data>& body, const OVSettingsRequestResponseHeaderParameters& headers) {
    if (!body) return Error::settingsIsEmpty;
    JSONReadOptions options;
    options.maxBytes = kMaxBodyBytes;
    options.maxDepth = kMaxBodyDepth;
    auto parsed = JSONSerialization::jsonObject(*body, options);
    if (!parsed.ok()) return Error::settingsIsEmpty;
    Value value = std::move(parsed.value());
    // Done before the emptiness check, so {"experiments":null} is reported as settingsIsEmpty and
    // not as a wrong experiments format.
    removeNSNull(value);
    auto* dictionary = value.asDictionary();
    if (!dictionary || dictionary->empty()) return Error::settingsIsEmpty;
    if (auto invalid = validateResponse(*dictionary)) return *invalid;
    // The dictionary is moved out here, so validation must be finished by this point.
    return ResponseData::settings(std::move(*dictionary), headers);
}

// The order decides which error is reported when several apply.
// {"experiments":[],"segments":[],"status":"fail"} gives statusFail; empty arrays pass, and so
// does a status that is missing or not text.
std::optional<Error> SettingsResponseParser::validateResponse(const Dictionary& response) {
    auto experiments = response.find("experiments");
    if (experiments == response.end() || !experiments->second.isArray()) return Error::experimentFormatIsIncorrect;
    auto segments = response.find("segments");
    if (segments == response.end() || !segments->second.isArray()) return Error::segmentsFormatIsIncorrect;
    auto status = response.find("status");
    if (status != response.end() && status->second.isString() && *status->second.asString() != "success") {
        return Error::statusFail;
    }
    return std::nullopt;
}

void SettingsResponseParser::collectMetricsFrom(const HTTPURLResponse& response,
                                                const OVSettingsRequestResponseHeaderParameters& headers) const {
    if (!monitoringMetrics_) return;
    monitoringMetrics_->setResponseStatus(static_cast<std::int64_t>(response.statusCode()));
    monitoringMetrics_->setServerTiming(response.valueForHTTPHeaderField("Server-Timing"));
    monitoringMetrics_->setCdnCacheHitStatus(response.valueForHTTPHeaderField("cf-cache-status"));
    monitoringMetrics_->setResponseEtag(headers.etag);
    monitoringMetrics_->setParsingEnd(Date::now());
}

}  // namespace tresk
