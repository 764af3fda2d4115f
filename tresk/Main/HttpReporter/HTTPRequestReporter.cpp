/*
 * Turns reports about HTTP requests into records for the analytics storage. Reports come from the
 * listener's completion block or are built from task metrics by `setRequestTask`; both go through
 * `handleReport`, which builds a record, stores it and prompts the events sender. The atomic state
 * gates this path, so reports count only between a start and a pause. The reporter must be owned
 * by a shared_ptr before `start`, because the listener's block reaches it through a weak
 * reference.
 */
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"

#include <array>
#include <cmath>
#include <string_view>

#include "platform/foundation/URLComponents.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/DB/Defines/Defines.hpp"
#include "tresk/Main/CustomHTTPProtocol/CustomHTTPProtocol.hpp"
#include "tresk/Main/HttpReporter/RequestReport.hpp"

namespace tresk {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::network::HTTPURLResponse;

namespace {

constexpr const char* kRedacted = "[REDACTED]";
constexpr long kTimedOutCode = -1001;
constexpr long kRequestTimeoutStatus = 408;
constexpr std::array<std::string_view, 5> kCredentialHeaders = {"Authorization", "Proxy-Authorization", "Cookie",
                                                                 "Set-Cookie", "x-api-key"};

// Debug records keep header names but never the credentials some of them carry.
Value headerValue(std::string_view name, Value value) {
    for (auto credential : kCredentialHeaders) {
        if (platform::network::headerNameEquals(name, credential)) return Value(kRedacted);
    }
    return value;
}

Dictionary redactedHeaders(const platform::network::HeaderFields& fields) {
    Dictionary headers;
    for (const auto& [name, value] : fields) headers[name] = headerValue(name, Value(value));
    return headers;
}

// For fields that already hold Values: a credential is replaced whatever the type of its value.
Dictionary redactedHeaders(const Dictionary& fields) {
    Dictionary headers;
    for (const auto& [name, value] : fields) headers[name] = headerValue(name, value);
    return headers;
}

// Names are compared byte for byte, so "X-Lock" does not match "x-lock". The first match wins.
std::optional<std::string> exactHeader(const platform::network::HeaderFields& fields, std::string_view name) {
    for (const auto& [key, value] : fields) {
        if (key == name) return value;
    }
    return std::nullopt;
}

// A URL's user and password are credentials too: they are not stored.
std::string urlWithoutCredentials(const platform::foundation::URL& url) {
    // A URL with neither part keeps its text as it is; only the others are rebuilt from
    // components.
    if (!url.user() && !url.password()) return url.absoluteString();
    platform::foundation::URLComponents components(url);
    components.setUser(std::nullopt);
    components.setPassword(std::nullopt);
    return components.string();
}

// Whole words in capitals only: "hit" or "HIT, MISS" does not count, and an absent value equals
// neither word.
bool isCacheWord(const std::optional<std::string>& value) { return value == "HIT" || value == "MISS"; }

}  // namespace

HTTPRequestReporter::HTTPRequestReporter(std::shared_ptr<ReporterRequestCompletionListener> listener,
                                         std::shared_ptr<RequestInfoStorage> requestInfoStore,
                                         std::shared_ptr<EventsBatchSending> eventsSender, UserDefaultsRef analyticsDefaults,
                                         std::shared_ptr<OVNetworkTypeResolving> networkTypeResolver)
    : listener_(std::move(listener)),
      requestInfoStore_(std::move(requestInfoStore)),
      eventsSender_(std::move(eventsSender)),
      analyticsDefaults_(std::move(analyticsDefaults)),
      networkTypeResolver_(std::move(networkTypeResolver)) {}

// The exchange lets a single caller take the step from undefined to started, so racing threads
// install the hooks once. A failed exchange overwrites `expected` with the current state, so it is
// set again before the step from paused. Starting a started reporter changes nothing.
void HTTPRequestReporter::start() {
    State expected = State::undefined;
    if (state_.compare_exchange_strong(expected, State::started)) {
        startReporting();
        return;
    }
    expected = State::paused;
    state_.compare_exchange_strong(expected, State::started);
}

// Works only from started. Pausing before the first start leaves the state undefined, so that
// start still installs the hooks. They stay installed during a pause, and the state checks drop
// what they deliver.
void HTTPRequestReporter::pause() {
    State expected = State::started;
    state_.compare_exchange_strong(expected, State::paused);
}

void HTTPRequestReporter::startReporting() {
    if (eventsSender_) eventsSender_->startPosting();
    CustomHTTPProtocol::start();
    // The listener belongs to this object, so a strong reference kept in its block would form a
    // cycle and the reporter would never be freed. Once the reporter is gone, the block does
    // nothing.
    std::weak_ptr<HTTPRequestReporter> weakSelf = weak_from_this();
    if (listener_) {
        listener_->setCompletionBlock([weakSelf](const Dictionary& report) {
            if (auto self = weakSelf.lock()) self->handleReport(report);
        });
    }
}

void HTTPRequestReporter::handleReport(const Dictionary& report) {
    if (state() != State::started) return;
    if (auto record = prepareNetworkMetricsFrom(report)) saveObjectJson(*record);
}

void HTTPRequestReporter::setRequestTask(const std::shared_ptr<platform::network::URLSessionTask>&,
                                         const platform::network::URLSessionTaskMetrics& metrics,
                                         const std::optional<Dictionary>& additionalParams) {
    if (state() != State::started) return;
    const auto& transactions = metrics.transactionMetrics;
    // The last transaction supplies the request, response and protocol of the report, so without a
    // response there is nothing to record.
    if (transactions.empty() || !transactions.back().response) return;
    const auto& last = transactions.back();

    std::int64_t decodedSize = 0;
    std::int64_t receivedSize = 0;
    double tlsTime = 0;
    // Sizes and TLS time are sums over all transactions: two that received 300 and 5000 bytes give
    // 5300. A transaction lacking either TLS date, such as one on a reused connection, adds no
    // time.
    for (const auto& transaction : transactions) {
        decodedSize += transaction.countOfResponseBodyBytesAfterDecoding;
        receivedSize += transaction.countOfResponseBodyBytesReceived;
        if (transaction.secureConnectionStartDate && transaction.secureConnectionEndDate) {
            tlsTime += transaction.secureConnectionEndDate->timeIntervalSince(*transaction.secureConnectionStartDate);
        }
    }
    // The total time is cut, not rounded, to whole milliseconds: 0.2567 seconds becomes 256.
    Dictionary report{
        {"time", Value::integer(static_cast<std::int64_t>(std::trunc(metrics.taskInterval.duration * 1000)))},
        {"ssl_time", Value(tlsTime)},
        {"http_version", Value(last.networkProtocolName.value_or(""))},
        {"response_size", Value::integer(decodedSize)},
        {"compressed_response_size", Value::integer(receivedSize)},
        {RequestReport::kResponse, RequestReport::wrapResponse(last.response)},
        {RequestReport::kRequest, RequestReport::wrapRequest(last.request)},
    };
    if (additionalParams) {
        // The caller's entries are applied last and replace computed ones of the same key, the
        // request and response included.
        for (const auto& [key, value] : *additionalParams) report[key] = value;
    }
    handleReport(report);
}

// Base of each record. An answer the resolver cannot give leaves its key out.
Dictionary HTTPRequestReporter::standardParam() const {
    Dictionary params;
    if (!networkTypeResolver_) return params;
    if (auto type = networkTypeResolver_->networkType()) params["radio_type"] = *type;
    if (auto provider = networkTypeResolver_->networkProvider()) params["operator"] = *provider;
    return params;
}

std::optional<Dictionary> HTTPRequestReporter::prepareNetworkMetricsFrom(const Dictionary& report) const {
    auto request = RequestReport::request(report);
    if (!request) return std::nullopt;
    const auto& requestHeaders = request->allHTTPHeaderFields();
    // The header's presence alone keeps a request out of the records; its value is not looked at.
    if (exactHeader(requestHeaders, "x-lock")) return std::nullopt;

    Dictionary record = standardParam();
    // Copied only when the report has them. `setRequestTask` computes no "request_size", so there
    // it can come only from the additional parameters.
    for (const char* key : {"ssl_time", "request_size", "http_version", "response_size", "compressed_response_size"}) {
        if (auto found = report.find(key); found != report.end()) record[key] = found->second;
    }
    if (auto time = report.find("time"); time != report.end()) record["response_time"] = time->second;
    auto localCache = report.find("local_cache");
    // Only a string is taken over; a missing entry, a number or a boolean becomes "0".
    record["local_cache"] = localCache != report.end() && localCache->second.isString() ? localCache->second : Value("0");
    if (request->url()) record["url"] = urlWithoutCredentials(*request->url());
    if (auto rayId = exactHeader(requestHeaders, "ray_id")) record["ray_id"] = *rayId;

    // Asked for each record, so a changed preference applies from the next one. Without a defaults
    // store, debug is off.
    bool debug = analyticsDefaults_ && analyticsDefaults_->boolForKey(Defines::kOVEnableRequestsDebug);
    if (debug) {
        record["debug"] = true;
        if (const auto& body = request->httpBody()) record["content_size"] = Value::integer(static_cast<std::int64_t>(body->size()));
        record["request"] = requestHeaders.empty() ? Dictionary{} : Dictionary{{"header", redactedHeaders(requestHeaders)}};
    }

    std::optional<std::string> contentType, contentEncoding, cfCacheStatus, xCache;
    // Stays 0 when the report holds no HTTP response; 0 means "no status" below.
    long status = 0;
    if (auto response = HTTPURLResponse::cast(RequestReport::response(report))) {
        contentType = response->valueForHTTPHeaderField("Content-Type");
        contentEncoding = response->valueForHTTPHeaderField("Content-Encoding");
        cfCacheStatus = response->valueForHTTPHeaderField("cf-cache-status");
        xCache = response->valueForHTTPHeaderField("x-cache");
        status = response->statusCode();
        if (debug) record["response"] = Dictionary{{"header", redactedHeaders(response->allHeaderFields())}};
    }
    if (contentType) record["response_type"] = *contentType;
    if (contentEncoding) record["content_encoding"] = *contentEncoding;

    auto error = RequestReport::error(report);
    // A timeout is recorded as 408 only when no status arrived: one after a 200 keeps the 200. Any
    // other error without a status leaves "response_status" out.
    if (error && error->code == kTimedOutCode && status == 0) status = kRequestTimeoutStatus;
    if (status != 0) record["response_status"] = Value::integer(status);

    if (isCacheWord(cfCacheStatus)) record["cdn_cache"] = *cfCacheStatus;
    // Written second, so x-cache wins when both headers hold a cache word: HIT followed by MISS
    // here records MISS. Any other x-cache text leaves the first result in place.
    if (isCacheWord(xCache)) record["cdn_cache"] = *xCache;
    return record;
}

void HTTPRequestReporter::saveObjectJson(const Dictionary& json) {
    // Checked again because a pause may arrive while the record is being built.
    if (state() != State::started) return;
    // The record goes to the storage before the sender is prompted, so the prompt comes with the
    // new record already handed over. Either one may be null and is then skipped.
    if (requestInfoStore_) requestInfoStore_->addRequestInfoWith(JSONUtilities::removingNonStandardValues(json));
    if (eventsSender_) eventsSender_->sendIfNeeded();
}

}  // namespace tresk
