/*
 * Turns the config, entity tag, location and subscription state into a GET and pairs it with a
 * response parser in a request object. createSession drives the steps: makeURLRequest sets the
 * headers, with addExperimentsTo for the experiment pairs, then collectMetricsRequest writes the
 * URL and tag into the measurement record, and the parser is given the record for the response
 * side. The record is read during that call, so it has to be set beforehand.
 */
#include "tresk/Main/Settings/SettingsRequestCreator.hpp"

#include <charconv>

#include "tresk/Core/LibraryIdentity.hpp"
#include "tresk/Main/AnalyticsSenders/SettingsResponseParser.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"
#include "tresk/Main/Protocols/OVSettingsLocationProviding.hpp"
#include "tresk/Main/Settings/SettingsHeaderValues.hpp"

namespace tresk {

using platform::foundation::Value;
using platform::network::URLRequest;

namespace {

// A value as the server reads it: text as itself, a number in decimal.
std::optional<std::string> pairText(const Value& value) {
    if (value.isString()) return *value.asString();
    // The type check keeps a Real out of this branch, so 0.5 is not cut to an integer but reaches
    // to_chars below.
    if (auto i = value.int64Value(); i && value.type() != Value::Type::Real) return std::to_string(*i);
    if (auto u = value.uint64Value(); u && value.type() == Value::Type::Unsigned) return std::to_string(*u);
    if (value.type() == Value::Type::Real) {
        // The shortest text that reads back as the same number ("0.5", "1e-07").
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *value.doubleValue());
        if (ec != std::errc()) return std::nullopt;
        return std::string(buffer, end);
    }
    // There is no text form, and the caller then drops the whole pair.
    return std::nullopt;
}

// The comma goes in only once out holds text, so {"a", "b"} gives "a,b" and an empty list gives
// empty text.
std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += ",";
        out += p;
    }
    return out;
}

}  // namespace

// The provider is looked up once, here; one registered later is not picked up by this creator.
SettingsRequestCreator::SettingsRequestCreator()
    : locationResolver_(DependencyResolver::shared().resolve<OVSettingsLocationProviding>()) {}

SettingsRequestCreator::SettingsRequestCreator(std::shared_ptr<OVSettingsRequestLocationResolving> locationResolver)
    : locationResolver_(std::move(locationResolver)) {}

// Hands out a shared owner, so the record stays alive for its reader even if setMonitoringMetrics
// replaces it meanwhile.
std::shared_ptr<SettingsNetworkMonitoring> SettingsRequestCreator::monitoringMetrics() const {
    std::lock_guard guard(mutex_);
    return monitoringMetrics_;
}

void SettingsRequestCreator::setMonitoringMetrics(std::shared_ptr<SettingsNetworkMonitoring> metrics) {
    std::lock_guard guard(mutex_);
    monitoringMetrics_ = std::move(metrics);
}

URLRequest SettingsRequestCreator::makeURLRequest(const SubscriptionStatusChecking& subscriptionChecker,
                                                  const SettingsRequestConfig& config,
                                                  const OVSettingsRequestEtagConfig& eTagConfig) const {
    URLRequest request(config.url(), URLRequest::CachePolicy::useProtocolCachePolicy, 60.0);
    request.setHttpMethod("GET");
    request.setValue(kUserAgent, "User-Agent");
    request.setValue("apple", "platform");
    request.setValue("apple", "market");
    request.setValue("application/orvanta-3.0+json", "Accept");
    request.setValue(config.deviceID(), "deviceid");
    request.setValue(config.systemVersion(), "os-version");
    request.setValue(config.platformString(), "device-model");
    request.setValue(config.appName(), "app");
    request.setValue(config.appVersion(), "app_version");
    request.setValue(config.appInstallDate(), "install-date");
    // Tested first because calling an empty std::function throws std::bad_function_call.
    if (auto language = config.languageCode()) request.setValue(language(), "Language-Code");
    if (config.isDebugModeEnabled()) request.setValue("1", "is-test");
    if (auto key = config.apiKey()) request.setValue(*key, "x-api-key");
    // Makes the GET conditional: the server can answer 304 without a body when the tag still
    // matches.
    if (eTagConfig.eTag) request.setValue(*eTagConfig.eTag, "If-None-Match");
    request.setValue(config.isTablet() ? "1" : "0", "is-tablet");
    if (auto code = config.versionCode()) request.setValue(*code, "versioncode");
    if (locationResolver_ && locationResolver_->locationResolvedFromGps()) {
        request.setValue(locationResolver_->countryCode(), "Country-Code");
    }
    // A missing supplier or a result of none leaves the header out, while an empty list still sets
    // it, with empty text.
    if (auto segments = config.segments()) {
        if (auto list = segments()) request.setValue(joined(SettingsHeaderValues::sendableSegments(*list)), "segments");
    }
    addExperimentsTo(request, config);
    // An unknown status sends no is-sub header, which keeps it distinct from "0".
    switch (subscriptionChecker.subscriptionStatus()) {
        case OVAnalyticsSubscriptionStatus::subscribed: request.setValue("1", "is-sub"); break;
        case OVAnalyticsSubscriptionStatus::notSubscribed: request.setValue("0", "is-sub"); break;
        case OVAnalyticsSubscriptionStatus::unknown: break;
    }
    return request;
}

// Only an empty list falls back to the internal experiments. A missing supplier or a result of
// none ends the method at once, and a list whose entries are all rejected below does not fall back
// either.
void SettingsRequestCreator::addExperimentsTo(URLRequest& request, const SettingsRequestConfig& config) {
    auto supplier = config.experiments();
    if (!supplier) return;
    auto list = supplier();
    if (!list) return;
    if (list->empty()) {
        auto internal = config.internalExperiments();
        if (!internal) return;
        list = internal();
        if (!list) return;
    }
    std::vector<std::string> pairs;
    for (const auto& entry : *list) {
        auto name = entry.find("name");
        auto variant = entry.find("variant");
        if (name == entry.end() || variant == entry.end()) continue;
        auto nameText = pairText(name->second);
        auto variantText = pairText(variant->second);
        // An entry that cannot be sent is skipped alone; the others still go out.
        if (!nameText || !variantText || !SettingsHeaderValues::isSendableExperiment(entry)) continue;
        // Name "blue" with variant 2 gives "blue:2"; a second pair can make the header
        // "blue:2,red:a".
        pairs.push_back(*nameText + ":" + *variantText);
    }
    if (!pairs.empty()) request.setValue(joined(pairs), "experiments");
}

void SettingsRequestCreator::collectMetricsRequest(const URLRequest& request,
                                                   const OVSettingsRequestEtagConfig& eTagConfig) const {
    auto metrics = monitoringMetrics();
    if (!metrics) return;
    // Without a URL, none is written instead of skipping the call, so a reused record is not left
    // with an earlier request's URL.
    metrics->setUrl(request.url() ? std::optional<std::string>(request.url()->absoluteString()) : std::nullopt);
    metrics->setRequestEtag(eTagConfig.eTag);
}

std::shared_ptr<OVSettingsRequest> SettingsRequestCreator::createSession(
    std::shared_ptr<NetworkSession> session, const SubscriptionStatusChecking& subscriptionChecker,
    const SettingsRequestConfig& config, const OVSettingsRequestEtagConfig& eTagConfig,
    OVSettingsRequest::Completion completion) {
    auto request = makeURLRequest(subscriptionChecker, config, eTagConfig);
    // Has to come before the request is moved into the request object below.
    collectMetricsRequest(request, eTagConfig);
    auto parser = std::make_shared<const SettingsResponseParser>(monitoringMetrics());
    return std::make_shared<OVSettingsRequest>(std::move(session), std::move(request),
                                               AnyResponseParserBox<OVSettingsRequestSettingsData>(parser),
                                               std::move(completion));
}

}  // namespace tresk
