/*
 * Converts the entity tag record to and from JSON text and the stored dictionary. Both dictionary
 * conversions pass through that text, so encoded() and decode() alone settle the key names, the
 * time base and the type checks. Tags are checked on reading only; encoded() writes whatever tag
 * the record holds.
 */
#include "tresk/Main/Settings/OVSettingsRequestEtagConfig.hpp"

#include "platform/foundation/JSONSerialization.hpp"
#include "platform/network/HTTPHeaderField.hpp"

namespace tresk {

using platform::foundation::Data;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::Result;
using platform::foundation::Value;

namespace {
// 2001-01-01T00:00:00Z in seconds since 1970: the reference date of the stored time.
constexpr double kReferenceDate = 978307200.0;
}  // namespace

bool OVSettingsRequestEtagConfig::isUsableTag(std::string_view tag) {
    return platform::network::isValidHTTPHeaderValue(tag);
}

Result<Data> OVSettingsRequestEtagConfig::encoded() const {
    Dictionary json;
    if (eTag) json["eTag"] = Value(*eTag);
    // A time of 978307260 seconds since 1970 is stored as 60; decode() adds the same constant
    // back, so both must change together.
    if (eTagUpdatedTime) json["eTagUpdatedTime"] = Value(eTagUpdatedTime->timeIntervalSince1970 - kReferenceDate);
    return JSONSerialization::data(Value(std::move(json)));
}

std::optional<OVSettingsRequestEtagConfig> OVSettingsRequestEtagConfig::decode(const Data& json) {
    auto parsed = JSONSerialization::jsonObject(json);
    if (!parsed.ok() || !parsed->isDictionary()) return std::nullopt;
    OVSettingsRequestEtagConfig record;
    // An explicit null counts as an absent key, while any other non-text value rejects the whole
    // record.
    if (const Value* tag = parsed->find("eTag"); tag && !tag->isNull()) {
        if (!tag->isString()) return std::nullopt;
        // A tag no request may carry (kept by an earlier version) is dropped, or every request
        // holding it would be refused before it leaves and the settings would never refresh.
        if (isUsableTag(*tag->asString())) record.eTag = *tag->asString();
    }
    if (const Value* time = parsed->find("eTagUpdatedTime"); time && !time->isNull()) {
        // A value that is not a number leaves this empty, which rejects the record even when its
        // tag was good.
        auto seconds = time->isNumber() ? time->doubleValue() : std::nullopt;
        if (!seconds) return std::nullopt;
        record.eTagUpdatedTime = Date{*seconds + kReferenceDate};
    }
    // An empty JSON object gets here too and gives a record with both fields absent, not nullopt.
    return record;
}

Result<Dictionary, OVSettingsRequestEtagConfig::SettingsError> OVSettingsRequestEtagConfig::jsonDictionary() const {
    auto data = encoded();
    if (!data.ok()) return SettingsError::cannotConvertEncodedData;
    auto parsed = JSONSerialization::jsonObject(*data);
    if (!parsed.ok() || !parsed->isDictionary()) return SettingsError::cannotConvertEncodedData;
    return *parsed->asDictionary();
}

std::optional<OVSettingsRequestEtagConfig> OVSettingsRequestEtagConfig::fromDictionary(const Dictionary& stored) {
    // A dictionary that cannot be serialised gives no record, the same outcome as a mistyped
    // field.
    auto data = JSONSerialization::data(Value(stored));
    if (!data.ok()) return std::nullopt;
    return decode(*data);
}

}  // namespace tresk
