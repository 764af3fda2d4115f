/*
 * Turns the record of one settings measurement into a JSON dictionary and guards the fields it is
 * built from. Setters fill the fields in whatever order they are called, each under the record's
 * lock. encode then copies the whole set under that lock, tests the copy with valid and writes the
 * present fields from it, so the output shows one consistent moment. Only setCacheReadStart
 * touches more than its own field. The key table serves the conversion between CodingKeys and
 * text, while encode spells its keys out itself, so a changed key has to be changed in both
 * places.
 */
#include "tresk/Main/Settings/SettingsMonitoringMetrics.hpp"

#include <array>
#include <cmath>
#include <limits>

namespace tresk {

using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;

namespace {

// The position of a text is the numeric value of its CodingKeys enumerator: end is 18 and finds
// "end", responseStatus is 19 and finds "response_status". Both lists must keep the same order,
// since a swap still compiles and just yields wrong keys. The length is fixed by hand: one text
// too many fails to compile, but one too few leaves an empty view in the last position.
constexpr std::array<std::string_view, 37> kKeys{
    "sdk_init_start",
    "sdk_init_end",
    "start_time",
    "cache_read_start",
    "fetch_start",
    "domain_lookup_start",
    "domain_lookup_end",
    "connect_start",
    "secure_connection_start",
    "connect_end",
    "request_start",
    "request_body_start",
    "request_end",
    "response_start",
    "response_body_start",
    "response_end",
    "parsing_end",
    "cache_write_end",
    "end",
    "response_status",
    "server_timing",
    "transfer_size",
    "decoded_body_size",
    "local_cache_hit_status",
    "cdn_cache_hit_status",
    "protocol",
    "tls_version",
    "tls_cipher",
    "request_index",
    "app_visibility",
    "device_model",
    "connection_type",
    "operator",
    "settings_tag",
    "url",
    "request_etag",
    "response_etag",
};

// Milliseconds since 1970, truncated toward zero; far-off dates are clamped instead of overflowing.
std::int64_t milliseconds(Date date) {
    // The interval is in seconds, so 1.9996 becomes 1999.6 and then 1999, while -0.0015 becomes
    // -1.5 and then -1.
    double ms = std::trunc(date.timeIntervalSince1970 * 1000.0);
    // NaN and both infinities give 0, also when a finite interval overflows to infinity in the
    // multiplication. This has to come before the range tests: NaN compares false with both limits
    // and would reach the last cast, where converting it to an integer is undefined.
    if (!std::isfinite(ms)) return 0;
    // A little below the largest 64-bit integer, about 9.223e18. That maximum has no exact double
    // and rounds up to 2^63, which no longer fits the integer, whereas 9.2e18 does.
    constexpr double kMax = 9.2e18;
    if (ms > kMax) return static_cast<std::int64_t>(kMax);
    if (ms < -kMax) return static_cast<std::int64_t>(-kMax);
    return static_cast<std::int64_t>(ms);
}

// An absent date adds no key at all, neither null nor 0. A date at the epoch itself is present and
// is written as 0.
void putTime(Dictionary& out, const char* key, const std::optional<Date>& date) {
    if (date) out[key] = Value::number(milliseconds(*date));
}

}  // namespace

// Looks the text up by position without a range test, so the key must be one of the declared
// enumerators. The view points to a string literal and stays usable after the call.
std::string_view SettingsMonitoringMetrics::stringValue(CodingKeys key) {
    return kKeys[static_cast<std::size_t>(key)];
}

// The inverse of stringValue: the position of the matching text becomes the enumerator again.
// "protocol" sits at position 25 and gives httpVersion, while "httpVersion" and "Protocol" match
// nothing, because the comparison is exact and case-sensitive.
std::optional<SettingsMonitoringMetrics::CodingKeys> SettingsMonitoringMetrics::codingKeyFrom(std::string_view text) {
    for (std::size_t i = 0; i < kKeys.size(); ++i) {
        if (kKeys[i] == text) return static_cast<CodingKeys>(i);
    }
    return std::nullopt;
}

// No lock is needed, as no other thread can hold the record before its constructor ends.
// Everything but the number starts empty, so a new record is not valid until a fetch start
// arrives, directly or through setCacheReadStart.
SettingsMonitoringMetrics::SettingsMonitoringMetrics(std::optional<std::int64_t> requestIndex) {
    fields_.requestIndex = requestIndex;
}

// Tests presence only; the order of the times is not compared. It takes no lock, so callers pass
// either the fields while holding the mutex or a private copy. With number 3 and a fetch start
// alone the result is true; adding sdkInitStart makes it false until sdkInitEnd and cacheReadStart
// are there too.
bool SettingsMonitoringMetrics::valid(const Fields& f) {
    if (!f.fetchStart || !f.requestIndex) return false;
    if (f.sdkInitStart) return f.sdkInitEnd.has_value() && f.cacheReadStart.has_value();
    // Without an initialisation start, an initialisation end on its own fails the record. A cache
    // read start is allowed in this case and changes nothing.
    return !f.sdkInitEnd;
}

// The answer holds for the moment of the call, since another thread may change a field right after
// it. encode repeats the test on its own copy and does not depend on an earlier isValid.
bool SettingsMonitoringMetrics::isValid() const {
    std::lock_guard guard(mutex_);
    return valid(fields_);
}

// A failed test returns before the dictionary is made, so no partial object comes out. The record
// itself stays unchanged, and encode can be called again once the missing fields are set.
platform::foundation::Result<Value, SettingsMonitoringMetrics::CodingError> SettingsMonitoringMetrics::encode() const {
    Fields f;
    {
        // The lock covers the copy alone. The dictionary is built after this block, so threads
        // that set fields do not wait for it, and a value set in the meantime does not appear in
        // this result.
        std::lock_guard guard(mutex_);
        f = fields_;
    }
    if (!valid(f)) return CodingError::requestNumberFieldsExpectationMismatch;
    using tresk::stringValue;
    Dictionary out;
    // The two initialisation times are either both written or both left out, because valid has
    // already turned away a record that has one without the other.
    putTime(out, "sdk_init_start", f.sdkInitStart);
    putTime(out, "sdk_init_end", f.sdkInitEnd);
    putTime(out, "start_time", f.startTime);
    putTime(out, "cache_read_start", f.cacheReadStart);
    // Present in each successful result, as valid requires it. The time may be a copy of the cache
    // read start.
    putTime(out, "fetch_start", f.fetchStart);
    // Each of the following times depends on its own field alone: a record with a connect start
    // but no connect end is encoded with just the first of the two keys.
    putTime(out, "domain_lookup_start", f.domainLookupStart);
    putTime(out, "domain_lookup_end", f.domainLookupEnd);
    putTime(out, "connect_start", f.connectStart);
    putTime(out, "secure_connection_start", f.secureConnectionStart);
    putTime(out, "connect_end", f.connectEnd);
    putTime(out, "request_start", f.requestStart);
    putTime(out, "request_body_start", f.requestBodyStart);
    putTime(out, "request_end", f.requestEnd);
    putTime(out, "response_start", f.responseStart);
    putTime(out, "response_body_start", f.responseBodyStart);
    putTime(out, "response_end", f.responseEnd);
    putTime(out, "parsing_end", f.parsingEnd);
    putTime(out, "cache_write_end", f.cacheWriteEnd);
    putTime(out, "end", f.end);
    // The test is for presence, not for the number, so a status or size of 0 is still written.
    if (f.responseStatus) out["response_status"] = Value::number(*f.responseStatus);
    if (f.serverTiming) out["server_timing"] = Value(*f.serverTiming);
    if (f.transferSize) out["transfer_size"] = Value::number(*f.transferSize);
    if (f.decodedBodySize) out["decoded_body_size"] = Value::number(*f.decodedBodySize);
    // The unqualified stringValue is the free overload for this value set, made visible by the
    // using declaration above; without it the static member, which takes CodingKeys, would hide
    // the free ones. The view it returns is copied into a std::string for the Value.
    if (f.localCacheHitStatus) out["local_cache_hit_status"] = Value(std::string(stringValue(*f.localCacheHitStatus)));
    if (f.cdnCacheHitStatus) out["cdn_cache_hit_status"] = Value(*f.cdnCacheHitStatus);
    if (f.httpVersion) out["protocol"] = Value(*f.httpVersion);
    if (f.tlsVersion) out["tls_version"] = Value(std::string(stringValue(*f.tlsVersion)));
    if (f.tlsCipher) out["tls_cipher"] = Value(std::string(stringValue(*f.tlsCipher)));
    // valid has made sure that the number exists, so this key is in each successful result.
    if (f.requestIndex) out["request_index"] = Value::number(*f.requestIndex);
    if (f.appVisibility) out["app_visibility"] = Value(std::string(stringValue(*f.appVisibility)));
    if (f.deviceModel) out["device_model"] = Value(*f.deviceModel);
    if (f.connectionType) out["connection_type"] = Value(*f.connectionType);
    if (f.cellOperator) out["operator"] = Value(*f.cellOperator);
    if (f.settingsTag) out["settings_tag"] = Value(*f.settingsTag);
    if (f.url) out["url"] = Value(*f.url);
    if (f.requestEtag) out["request_etag"] = Value(*f.requestEtag);
    if (f.responseEtag) out["response_etag"] = Value(*f.responseEtag);
    return Value(std::move(out));
}

// Does its three assignments under one lock instead of calling write three times, so no reader
// sees the cache read start without the times derived from it. On an empty record a value of 10 s
// lands in all three fields. If fetchStart already holds 8 s it keeps that, and only the empty
// requestStart is filled. A later call with 12 s moves cacheReadStart alone. Passing nullopt
// clears cacheReadStart but leaves the other two as they are.
void SettingsMonitoringMetrics::setCacheReadStart(std::optional<Date> value) {
    std::lock_guard guard(mutex_);
    fields_.cacheReadStart = value;
    if (!fields_.fetchStart) fields_.fetchStart = value;
    if (!fields_.requestStart) fields_.requestStart = value;
}

// The accessors from here on name their field by a member pointer and leave locking to read and
// write. A getter returns a copy, so it stays usable after later changes. Each call locks
// separately, so two getters in a row may show values from before and after another thread's
// write; encode avoids this with its single copy.
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::sdkInitStart() const { return read(&Fields::sdkInitStart); }
// Once this is set, the record is not valid until sdkInitEnd and cacheReadStart are set as well,
// in either order.
void SettingsMonitoringMetrics::setSdkInitStart(std::optional<platform::foundation::Date> value) { write(&Fields::sdkInitStart, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::sdkInitEnd() const { return read(&Fields::sdkInitEnd); }
void SettingsMonitoringMetrics::setSdkInitEnd(std::optional<platform::foundation::Date> value) { write(&Fields::sdkInitEnd, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::startTime() const { return read(&Fields::startTime); }
void SettingsMonitoringMetrics::setStartTime(std::optional<platform::foundation::Date> value) { write(&Fields::startTime, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::cacheReadStart() const { return read(&Fields::cacheReadStart); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::fetchStart() const { return read(&Fields::fetchStart); }
// Replaces the time unconditionally, also one that setCacheReadStart filled in. After a cache read
// at 10 s and a call here with 12 s, fetchStart is 12 s while requestStart stays at 10 s. Passing
// nullopt leaves the record not valid.
void SettingsMonitoringMetrics::setFetchStart(std::optional<platform::foundation::Date> value) { write(&Fields::fetchStart, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::domainLookupStart() const { return read(&Fields::domainLookupStart); }
void SettingsMonitoringMetrics::setDomainLookupStart(std::optional<platform::foundation::Date> value) { write(&Fields::domainLookupStart, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::domainLookupEnd() const { return read(&Fields::domainLookupEnd); }
void SettingsMonitoringMetrics::setDomainLookupEnd(std::optional<platform::foundation::Date> value) { write(&Fields::domainLookupEnd, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::connectStart() const { return read(&Fields::connectStart); }
void SettingsMonitoringMetrics::setConnectStart(std::optional<platform::foundation::Date> value) { write(&Fields::connectStart, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::secureConnectionStart() const { return read(&Fields::secureConnectionStart); }
void SettingsMonitoringMetrics::setSecureConnectionStart(std::optional<platform::foundation::Date> value) { write(&Fields::secureConnectionStart, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::connectEnd() const { return read(&Fields::connectEnd); }
void SettingsMonitoringMetrics::setConnectEnd(std::optional<platform::foundation::Date> value) { write(&Fields::connectEnd, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::requestStart() const { return read(&Fields::requestStart); }
// Overwrites a time taken over from the cache read start; called earlier, it keeps
// setCacheReadStart from filling the field.
void SettingsMonitoringMetrics::setRequestStart(std::optional<platform::foundation::Date> value) { write(&Fields::requestStart, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::requestBodyStart() const { return read(&Fields::requestBodyStart); }
void SettingsMonitoringMetrics::setRequestBodyStart(std::optional<platform::foundation::Date> value) { write(&Fields::requestBodyStart, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::requestEnd() const { return read(&Fields::requestEnd); }
void SettingsMonitoringMetrics::setRequestEnd(std::optional<platform::foundation::Date> value) { write(&Fields::requestEnd, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::responseStart() const { return read(&Fields::responseStart); }
void SettingsMonitoringMetrics::setResponseStart(std::optional<platform::foundation::Date> value) { write(&Fields::responseStart, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::responseBodyStart() const { return read(&Fields::responseBodyStart); }
void SettingsMonitoringMetrics::setResponseBodyStart(std::optional<platform::foundation::Date> value) { write(&Fields::responseBodyStart, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::responseEnd() const { return read(&Fields::responseEnd); }
void SettingsMonitoringMetrics::setResponseEnd(std::optional<platform::foundation::Date> value) { write(&Fields::responseEnd, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::parsingEnd() const { return read(&Fields::parsingEnd); }
void SettingsMonitoringMetrics::setParsingEnd(std::optional<platform::foundation::Date> value) { write(&Fields::parsingEnd, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::cacheWriteEnd() const { return read(&Fields::cacheWriteEnd); }
void SettingsMonitoringMetrics::setCacheWriteEnd(std::optional<platform::foundation::Date> value) { write(&Fields::cacheWriteEnd, std::move(value)); }
std::optional<platform::foundation::Date> SettingsMonitoringMetrics::end() const { return read(&Fields::end); }
void SettingsMonitoringMetrics::setEnd(std::optional<platform::foundation::Date> value) { write(&Fields::end, std::move(value)); }
std::optional<std::int64_t> SettingsMonitoringMetrics::responseStatus() const { return read(&Fields::responseStatus); }
void SettingsMonitoringMetrics::setResponseStatus(std::optional<std::int64_t> value) { write(&Fields::responseStatus, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::serverTiming() const { return read(&Fields::serverTiming); }
void SettingsMonitoringMetrics::setServerTiming(std::optional<std::string> value) { write(&Fields::serverTiming, std::move(value)); }
std::optional<std::int64_t> SettingsMonitoringMetrics::transferSize() const { return read(&Fields::transferSize); }
void SettingsMonitoringMetrics::setTransferSize(std::optional<std::int64_t> value) { write(&Fields::transferSize, std::move(value)); }
std::optional<std::int64_t> SettingsMonitoringMetrics::decodedBodySize() const { return read(&Fields::decodedBodySize); }
void SettingsMonitoringMetrics::setDecodedBodySize(std::optional<std::int64_t> value) { write(&Fields::decodedBodySize, std::move(value)); }
std::optional<SettingsMonitoringCacheHitStatus> SettingsMonitoringMetrics::localCacheHitStatus() const { return read(&Fields::localCacheHitStatus); }
void SettingsMonitoringMetrics::setLocalCacheHitStatus(std::optional<SettingsMonitoringCacheHitStatus> value) { write(&Fields::localCacheHitStatus, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::cdnCacheHitStatus() const { return read(&Fields::cdnCacheHitStatus); }
void SettingsMonitoringMetrics::setCdnCacheHitStatus(std::optional<std::string> value) { write(&Fields::cdnCacheHitStatus, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::httpVersion() const { return read(&Fields::httpVersion); }
void SettingsMonitoringMetrics::setHttpVersion(std::optional<std::string> value) { write(&Fields::httpVersion, std::move(value)); }
std::optional<SettingsMonitoringNetworkTLSVersion> SettingsMonitoringMetrics::tlsVersion() const { return read(&Fields::tlsVersion); }
void SettingsMonitoringMetrics::setTlsVersion(std::optional<SettingsMonitoringNetworkTLSVersion> value) { write(&Fields::tlsVersion, std::move(value)); }
std::optional<SettingsMonitoringNetworkCipherSuite> SettingsMonitoringMetrics::tlsCipher() const { return read(&Fields::tlsCipher); }
void SettingsMonitoringMetrics::setTlsCipher(std::optional<SettingsMonitoringNetworkCipherSuite> value) { write(&Fields::tlsCipher, std::move(value)); }
std::optional<std::int64_t> SettingsMonitoringMetrics::requestIndex() const { return read(&Fields::requestIndex); }
// Replaces the number given to the constructor. Passing nullopt makes isValid false and encode
// fail. The collector's own count is not affected.
void SettingsMonitoringMetrics::setRequestIndex(std::optional<std::int64_t> value) { write(&Fields::requestIndex, std::move(value)); }
std::optional<SettingsMonitoringAppVisibility> SettingsMonitoringMetrics::appVisibility() const { return read(&Fields::appVisibility); }
void SettingsMonitoringMetrics::setAppVisibility(std::optional<SettingsMonitoringAppVisibility> value) { write(&Fields::appVisibility, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::deviceModel() const { return read(&Fields::deviceModel); }
void SettingsMonitoringMetrics::setDeviceModel(std::optional<std::string> value) { write(&Fields::deviceModel, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::connectionType() const { return read(&Fields::connectionType); }
void SettingsMonitoringMetrics::setConnectionType(std::optional<std::string> value) { write(&Fields::connectionType, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::cellOperator() const { return read(&Fields::cellOperator); }
void SettingsMonitoringMetrics::setCellOperator(std::optional<std::string> value) { write(&Fields::cellOperator, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::settingsTag() const { return read(&Fields::settingsTag); }
void SettingsMonitoringMetrics::setSettingsTag(std::optional<std::string> value) { write(&Fields::settingsTag, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::url() const { return read(&Fields::url); }
void SettingsMonitoringMetrics::setUrl(std::optional<std::string> value) { write(&Fields::url, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::requestEtag() const { return read(&Fields::requestEtag); }
void SettingsMonitoringMetrics::setRequestEtag(std::optional<std::string> value) { write(&Fields::requestEtag, std::move(value)); }
std::optional<std::string> SettingsMonitoringMetrics::responseEtag() const { return read(&Fields::responseEtag); }
void SettingsMonitoringMetrics::setResponseEtag(std::optional<std::string> value) { write(&Fields::responseEtag, std::move(value)); }

}  // namespace tresk
