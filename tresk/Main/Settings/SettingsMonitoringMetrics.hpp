/*
 * Declares a lock-protected set of optional fields that many threads can fill and one call turns
 * into JSON. A record begins with at most its number; setters add what becomes known, and a field
 * never set stays empty and is missing from the output. Single-field accessors go through the read
 * and write templates, while setCacheReadStart and encode lock by themselves because they handle
 * several fields at once. isValid and encode share one rule, valid, so a record accepted by the
 * first is accepted by the second unless it changes in between.
 */
#pragma once
// The record of one settings measurement: 37 optional times, sizes and facts, filled by the
// facade and the settings parts on their own threads (every accessor takes the record's lock),
// and its JSON form, the data of the "ov_settings_monitoring" event.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/Main/Settings/SettingsMonitoring.hpp"

namespace tresk {

// The mutex member makes a record neither copyable nor movable, so it is shared by pointer, as the
// collector does with a shared_ptr. A new field needs an enumerator, a text at the same position
// in the key table, a member of Fields, its accessors and a line in encode; leaving out that last
// line compiles and silently drops the value from the JSON.
class SettingsMonitoringMetrics final : public SettingsMonitoring {
public:
    // The enumerators have no explicit values, so they count from 0 in the order written, and
    // stringValue uses that number as a table index. Inserting one in the middle shifts all that
    // follow, which requires the same insertion in the table.
    enum class CodingKeys {
        sdkInitStart,
        sdkInitEnd,
        startTime,
        cacheReadStart,
        fetchStart,
        domainLookupStart,
        domainLookupEnd,
        connectStart,
        secureConnectionStart,
        connectEnd,
        requestStart,
        requestBodyStart,
        requestEnd,
        responseStart,
        responseBodyStart,
        responseEnd,
        parsingEnd,
        cacheWriteEnd,
        end,
        responseStatus,
        serverTiming,
        transferSize,
        decodedBodySize,
        localCacheHitStatus,
        cdnCacheHitStatus,
        // Its JSON key is "protocol", so the text cannot be derived from the enumerator's name.
        httpVersion,
        tlsVersion,
        tlsCipher,
        requestIndex,
        appVisibility,
        deviceModel,
        connectionType,
        // Its JSON key is "operator", a reserved word in C++ that could not serve as an
        // enumerator.
        cellOperator,
        settingsTag,
        url,
        requestEtag,
        responseEtag
    };
    /// The JSON key of a field.
    static std::string_view stringValue(CodingKeys key);
    /// Exactly the 37 JSON keys; anything else gives none.
    static std::optional<CodingKeys> codingKeyFrom(std::string_view text);

    // One value stands for each way a record can fail the test: no number, no fetch start or an
    // incomplete set of initialisation times. A caller that needs to know which one has to look at
    // the fields.
    enum class CodingError { requestNumberFieldsExpectationMismatch };

    // The number may be nullopt, but then the record cannot be encoded until setRequestIndex
    // supplies one.
    explicit SettingsMonitoringMetrics(std::optional<std::int64_t> requestIndex);

    /// A fetch start and a number; an initialisation measurement also covers the cache read, and
    /// a network measurement carries no initialisation times.
    bool isValid() const;
    /// The JSON object: present fields only, times as integer milliseconds since 1970, the value
    /// sets as their text. Fails when the record is not valid.
    platform::foundation::Result<platform::foundation::Value, CodingError> encode() const;

    // In these accessors nullopt means that nothing is known for the field, and passing it to a
    // setter clears the field again. This start also decides which rule applies: when it is
    // present, the initialisation end and the cache read start become required.
    std::optional<platform::foundation::Date> sdkInitStart() const override;
    void setSdkInitStart(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> sdkInitEnd() const override;
    // An end without a start makes the record not valid, so clearing sdkInitStart means clearing
    // this one too.
    void setSdkInitEnd(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> startTime() const override;
    void setStartTime(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> cacheReadStart() const override;
    /// Also fills `fetchStart` and `requestStart` from it when they are empty.
    void setCacheReadStart(std::optional<platform::foundation::Date> value) override;
    // Required for encoding. It may hold the cache read start if no fetch start had been set by
    // then.
    std::optional<platform::foundation::Date> fetchStart() const override;
    void setFetchStart(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> domainLookupStart() const override;
    void setDomainLookupStart(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> domainLookupEnd() const override;
    void setDomainLookupEnd(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> connectStart() const override;
    void setConnectStart(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> secureConnectionStart() const override;
    void setSecureConnectionStart(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> connectEnd() const override;
    void setConnectEnd(std::optional<platform::foundation::Date> value) override;
    // May equal the cache read start for the same reason as fetchStart, but is not required for a
    // valid record.
    std::optional<platform::foundation::Date> requestStart() const override;
    void setRequestStart(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> requestBodyStart() const override;
    void setRequestBodyStart(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> requestEnd() const override;
    void setRequestEnd(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> responseStart() const override;
    void setResponseStart(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> responseBodyStart() const override;
    void setResponseBodyStart(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> responseEnd() const override;
    void setResponseEnd(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> parsingEnd() const override;
    void setParsingEnd(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> cacheWriteEnd() const override;
    void setCacheWriteEnd(std::optional<platform::foundation::Date> value) override;
    std::optional<platform::foundation::Date> end() const override;
    void setEnd(std::optional<platform::foundation::Date> value) override;
    // An empty status differs from 0: the first leaves the key out, the second is written as a
    // number.
    std::optional<std::int64_t> responseStatus() const override;
    void setResponseStatus(std::optional<std::int64_t> value) override;
    std::optional<std::string> serverTiming() const override;
    void setServerTiming(std::optional<std::string> value) override;
    std::optional<std::int64_t> transferSize() const override;
    void setTransferSize(std::optional<std::int64_t> value) override;
    std::optional<std::int64_t> decodedBodySize() const override;
    void setDecodedBodySize(std::optional<std::int64_t> value) override;
    // This one is an enumerated value, while the CDN status below is free text that is stored and
    // encoded unchanged.
    std::optional<SettingsMonitoringCacheHitStatus> localCacheHitStatus() const override;
    void setLocalCacheHitStatus(std::optional<SettingsMonitoringCacheHitStatus> value) override;
    std::optional<std::string> cdnCacheHitStatus() const override;
    void setCdnCacheHitStatus(std::optional<std::string> value) override;
    std::optional<std::string> httpVersion() const override;
    void setHttpVersion(std::optional<std::string> value) override;
    std::optional<SettingsMonitoringNetworkTLSVersion> tlsVersion() const override;
    void setTlsVersion(std::optional<SettingsMonitoringNetworkTLSVersion> value) override;
    std::optional<SettingsMonitoringNetworkCipherSuite> tlsCipher() const override;
    void setTlsCipher(std::optional<SettingsMonitoringNetworkCipherSuite> value) override;
    // Starts as the constructor's value; the collector passes numbers counting up from 1.
    std::optional<std::int64_t> requestIndex() const override;
    void setRequestIndex(std::optional<std::int64_t> value) override;
    std::optional<SettingsMonitoringAppVisibility> appVisibility() const override;
    void setAppVisibility(std::optional<SettingsMonitoringAppVisibility> value) override;
    std::optional<std::string> deviceModel() const override;
    void setDeviceModel(std::optional<std::string> value) override;
    std::optional<std::string> connectionType() const override;
    void setConnectionType(std::optional<std::string> value) override;
    std::optional<std::string> cellOperator() const override;
    void setCellOperator(std::optional<std::string> value) override;
    std::optional<std::string> settingsTag() const override;
    void setSettingsTag(std::optional<std::string> value) override;
    std::optional<std::string> url() const override;
    void setUrl(std::optional<std::string> value) override;
    std::optional<std::string> requestEtag() const override;
    void setRequestEtag(std::optional<std::string> value) override;
    std::optional<std::string> responseEtag() const override;
    void setResponseEtag(std::optional<std::string> value) override;

private:
    // A plain set of values apart from the mutex, so encode can copy the whole record in one
    // assignment, which the enclosing class does not allow. All members start empty.
    struct Fields {
        std::optional<platform::foundation::Date> sdkInitStart;
        std::optional<platform::foundation::Date> sdkInitEnd;
        std::optional<platform::foundation::Date> startTime;
        std::optional<platform::foundation::Date> cacheReadStart;
        std::optional<platform::foundation::Date> fetchStart;
        std::optional<platform::foundation::Date> domainLookupStart;
        std::optional<platform::foundation::Date> domainLookupEnd;
        std::optional<platform::foundation::Date> connectStart;
        std::optional<platform::foundation::Date> secureConnectionStart;
        std::optional<platform::foundation::Date> connectEnd;
        std::optional<platform::foundation::Date> requestStart;
        std::optional<platform::foundation::Date> requestBodyStart;
        std::optional<platform::foundation::Date> requestEnd;
        std::optional<platform::foundation::Date> responseStart;
        std::optional<platform::foundation::Date> responseBodyStart;
        std::optional<platform::foundation::Date> responseEnd;
        std::optional<platform::foundation::Date> parsingEnd;
        std::optional<platform::foundation::Date> cacheWriteEnd;
        std::optional<platform::foundation::Date> end;
        std::optional<std::int64_t> responseStatus;
        std::optional<std::string> serverTiming;
        std::optional<std::int64_t> transferSize;
        std::optional<std::int64_t> decodedBodySize;
        std::optional<SettingsMonitoringCacheHitStatus> localCacheHitStatus;
        std::optional<std::string> cdnCacheHitStatus;
        std::optional<std::string> httpVersion;
        std::optional<SettingsMonitoringNetworkTLSVersion> tlsVersion;
        std::optional<SettingsMonitoringNetworkCipherSuite> tlsCipher;
        std::optional<std::int64_t> requestIndex;
        std::optional<SettingsMonitoringAppVisibility> appVisibility;
        std::optional<std::string> deviceModel;
        std::optional<std::string> connectionType;
        std::optional<std::string> cellOperator;
        std::optional<std::string> settingsTag;
        std::optional<std::string> url;
        std::optional<std::string> requestEtag;
        std::optional<std::string> responseEtag;
    };
    // Static and given its fields as an argument, so it works on the shared fields under the lock
    // as well as on encode's copy. It must not lock: isValid already holds the mutex, which is not
    // recursive.
    static bool valid(const Fields& fields);

    // The member pointer picks the field and fixes T, so one body serves dates, numbers, strings
    // and enumerated values.
    template <typename T>
    std::optional<T> read(std::optional<T> Fields::*member) const {
        // The returned copy is made before the guard is destroyed, so a string cannot change while
        // it is being copied.
        std::lock_guard guard(mutex_);
        return fields_.*member;
    }
    // T is deduced from both arguments, so the value must be an optional of exactly the field's
    // type; a mismatched pair or a bare value does not compile.
    template <typename T>
    void write(std::optional<T> Fields::*member, std::optional<T> value) {
        std::lock_guard guard(mutex_);
        fields_.*member = std::move(value);
    }

    // Mutable so that const members such as isValid, encode and the getters can lock it. It is not
    // recursive, so code holding it must use fields_ directly and not call an accessor.
    mutable std::mutex mutex_;
    // Read and written under mutex_ except in the constructor.
    Fields fields_;
};

}  // namespace tresk
