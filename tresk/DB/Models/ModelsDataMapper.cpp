/*
 * Builds the upload dictionaries from stored events and headers. The mapper keeps no state: each
 * conversion reads the entity's getters, parses its stored JSON bytes and assembles a new
 * dictionary. Bytes that do not parse never fail a conversion; an event payload becomes an empty
 * object, and a header member is left out.
 */
#include "tresk/DB/Models/ModelsDataMapper.hpp"

#include <cmath>
#include <cstdint>
#include <optional>

#include "platform/foundation/JSONSerialization.hpp"

namespace tresk {

using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::JSONReadOptions;
using platform::foundation::JSONSerialization;
using platform::foundation::NumberWidth;
using platform::foundation::Value;

namespace {

/// A stored payload that is not a JSON object reads as an empty one.
Dictionary payloadObject(const Data& data) {
    auto parsed = JSONSerialization::jsonObject(data);
    if (parsed.ok()) {
        if (auto* dict = parsed->asDictionary()) return std::move(*dict);
    }
    return {};
}

// Unlike `payloadObject`, this accepts any JSON value: `fragmentsAllowed` admits a bare top-level
// scalar such as 5. Absent and unparsable bytes both give nullopt, which makes the caller omit the
// key.
std::optional<Value> decodedJSON(const std::optional<Data>& bytes) {
    if (!bytes) return std::nullopt;
    JSONReadOptions options;
    options.fragmentsAllowed = true;
    auto parsed = JSONSerialization::jsonObject(*bytes, options);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed.value());
}

Value int64(std::int64_t v) { return Value::integer(v, NumberWidth::Bits64); }

}  // namespace

std::optional<std::int64_t> ModelsDataMapper::truncatedMilliseconds(double value) {
    // NaN has to leave here, because both range comparisons below are false for it and the cast
    // would then be undefined.
    if (!std::isfinite(value)) return std::nullopt;
    double truncated = std::trunc(value);
    // 2^63 is exactly representable; every double below it converts without overflow.
    if (truncated < -9223372036854775808.0 || truncated >= 9223372036854775808.0) return std::nullopt;
    // Truncation drops the fraction on either side of zero: 1.9 gives 1 and -1.9 gives -1.
    return static_cast<std::int64_t>(truncated);
}

Dictionary ModelsDataMapper::convertToDictionaryEvent(const Event& event) const {
    Dictionary payload = payloadObject(event.data());
    if (event.eventName() == Event::kAttributeEventName) return payload;

    Dictionary object;
    object["event_type"] = event.eventName();
    if (auto timestamp = truncatedMilliseconds(event.timestamp())) object["timestamp"] = int64(*timestamp);
    object["is_background"] = event.background();
    // The sign is tested before truncation, so a duration of 0.4 passes and is written as 0, while
    // 0 itself is omitted.
    if (event.duration() > 0) {
        if (auto duration = truncatedMilliseconds(event.duration())) object["duration"] = int64(*duration);
    }

    // Works on a copy of the payload's own metadata, so its members survive when the source mark
    // is added. The copy is written back in every case: "metadata" is present even when empty, and
    // a value that was not an object is replaced.
    Dictionary metadata;
    if (auto it = payload.find("metadata"); it != payload.end()) {
        if (auto* own = it->second.asDictionary()) metadata = *own;
    }
    if (auto uid = event.uid(); uid && !uid->empty()) {
        object["event_id"] = *uid;
        metadata["event_id_source"] = "sdk";
    }
    payload["metadata"] = std::move(metadata);
    object["data"] = std::move(payload);
    return object;
}

Dictionary ModelsDataMapper::convertToDictionaryHeader(const EventHeader& header) const {
    Dictionary object;
    object["session_id"] = header.sessionId();
    if (header.appVersion()) object["version"] = *header.appVersion();
    if (auto segments = decodedJSON(header.segments())) object["segments"] = std::move(*segments);
    if (auto experiments = decodedJSON(header.experiments())) object["experiments"] = std::move(*experiments);
    object["language_code"] = header.languageCode();
    object["country_code"] = header.countryCode();
    if (header.userId()) object["user_id"] = int64(*header.userId());
    return object;
}

}  // namespace tresk
