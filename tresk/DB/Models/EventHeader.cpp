/*
 * Holds the shared context as const fields, so they can be read from several threads without a
 * lock. A new header and a decoded one meet in the same constructor, which stores what it is
 * given: the MD5 text is neither computed nor checked here. encodeFields() and decodeFields() are
 * a pair whose field names and optional fields must match, or stored headers stop decoding.
 */
#include "tresk/DB/Models/EventHeader.hpp"

#include "tresk/DB/Models/CreationDateMigration.hpp"

namespace tresk {

using platform::foundation::Data;
using platform::foundation::Value;

// The creation date migration belongs to the step to v2 alone; v1 passes through unchanged.
Migration EventHeader::migrate(Version version) {
    return version == Version::v2 ? CreationDateMigration::make() : Migration::unchanged();
}

// The current time becomes the creation date here, whereas decodeFields() passes on the stored
// one.
EventHeader::EventHeader(std::optional<Data> experiments, std::optional<Data> segments, std::optional<std::string> appVersion,
                         std::string sessionId, std::string languageCode, std::string countryCode,
                         std::optional<std::int64_t> userId, std::string md5Hash)
    : EventHeader(Decoded{}, platform::foundation::UUID(), platform::foundation::Date::now(), std::move(experiments),
                  std::move(segments), std::move(appVersion), std::move(sessionId), std::move(languageCode),
                  std::move(countryCode), userId, std::move(md5Hash)) {}

EventHeader::EventHeader(Decoded, platform::foundation::UUID objectID, platform::foundation::Date createdAt,
                         std::optional<Data> experiments, std::optional<Data> segments, std::optional<std::string> appVersion,
                         std::string sessionId, std::string languageCode, std::string countryCode,
                         std::optional<std::int64_t> userId, std::string md5Hash)
    : StoredEntity(objectID, createdAt),
      experiments_(std::move(experiments)),
      segments_(std::move(segments)),
      appVersion_(std::move(appVersion)),
      sessionId_(std::move(sessionId)),
      languageCode_(std::move(languageCode)),
      countryCode_(std::move(countryCode)),
      userId_(userId),
      md5Hash_(std::move(md5Hash)) {}

Value EventHeader::valueForKey(std::string_view key) const {
    // An absent optional becomes a null value, so a caller cannot tell it from a key whose value
    // is null.
    auto optional = [](const auto& field) { return field ? Value(*field) : Value(); };
    if (key == "experiments") return optional(experiments_);
    if (key == "segments") return optional(segments_);
    if (key == "appVersion") return optional(appVersion_);
    if (key == "sessionId") return sessionId_;
    if (key == "languageCode") return languageCode_;
    if (key == "countryCode") return countryCode_;
    if (key == "md5Hash") return md5Hash_;
    if (key == "entityName") return std::string(entityName());
    return commonValueForKey(key);
}

template <typename Encoder>
void EventHeader::encodeFields(Encoder& encoder) const {
    encodeCommonFields(encoder);
    // Presence decides, not content: a user id of 0 or a segments text of "[]" is still written,
    // and only an empty optional drops its key.
    encoder.encodeIfPresent("experiments", experiments_)
        .encodeIfPresent("segments", segments_)
        .encodeIfPresent("appVersion", appVersion_)
        .encode("sessionId", sessionId_)
        .encode("languageCode", languageCode_)
        .encode("countryCode", countryCode_)
        .encodeIfPresent("userId", userId_)
        .encode("md5Hash", md5Hash_);
}
// Both encoders are instantiated here because the template's definition is not in the header; a
// further encoder type needs its own line.
template void EventHeader::encodeFields(KeyedEncodingContainer&) const;
template void EventHeader::encodeFields(EntityTextEncoder&) const;

platform::foundation::Result<std::shared_ptr<EventHeader>> EventHeader::decodeFields(KeyedDecodingContainer& c) {
    auto createdAt = c.date("createdAt");
    auto objectID = c.uuid("objectID");
    auto experiments = c.optionalData("experiments");
    auto segments = c.optionalData("segments");
    auto appVersion = c.optionalString("appVersion");
    auto sessionId = c.string("sessionId");
    auto languageCode = c.string("languageCode");
    auto countryCode = c.string("countryCode");
    auto userId = c.optionalInt64("userId");
    auto md5Hash = c.string("md5Hash");
    // Required fields are dereferenced below, so this test must stay ahead of them. The optional
    // ones are handed on as they are, since being absent is no failure for them.
    if (!c.ok()) return c.error();
    // make_shared needs a public constructor; the Decoded tag, a private type, marks that
    // constructor as meant for this class.
    return std::make_shared<EventHeader>(Decoded{}, *objectID, *createdAt, std::move(experiments), std::move(segments),
                                         std::move(appVersion), std::move(*sessionId), std::move(*languageCode),
                                         std::move(*countryCode), userId, std::move(*md5Hash));
}

}  // namespace tresk
