/*
 * Holds an event whose fields are fixed at construction, except the attached header, which is
 * swapped under the field lock. The constructors end in one that decides how the uid is kept, and
 * uid(), appendUIDString() and encodeFields() branch on that choice. encodeFields() and
 * decodeFields() must agree on field names, as one reads what the other wrote. Neither the header
 * nor the payload form is coded, so a decoded event starts with no header and with
 * PayloadForm::bytes.
 */
#include "tresk/DB/Models/Event.hpp"

#include "platform/foundation/JSONText.hpp"
#include "tresk/DB/Models/CreationDateMigration.hpp"
#include "tresk/DB/Models/EventHeader.hpp"

namespace tresk {

using platform::foundation::Value;

namespace {

/// The UUID of a text it gives back exactly (upper case, dashed), so keeping the bytes loses
/// nothing; none for any other text.
std::optional<platform::foundation::UUID> canonicalUUID(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    // A lower-case letter would come back in upper case from the bytes, so such a uid stays as
    // text and is returned unchanged.
    for (char c : *text)
        if (c >= 'a' && c <= 'z') return std::nullopt;
    return platform::foundation::UUID::fromString(*text);
}

}  // namespace

// Only the step to v2 changes stored data; v1 is the starting layout and needs no work.
Migration Event::migrate(Version version) {
    return version == Version::v2 ? CreationDateMigration::make() : Migration::unchanged();
}

Event::Event(platform::foundation::Data data, std::string eventName, double timestamp, double duration,
             platform::foundation::UUID headerObjectID, bool background, std::optional<std::string> uid)
    : Event(Decoded{}, platform::foundation::UUID(), platform::foundation::Date::now(), std::move(data), std::move(eventName),
            timestamp, duration, headerObjectID, background, std::move(uid)) {}

// The uid is already a UUID, so it goes on as the canonical one with no text beside it. This is
// the public way to state a payload form; the other two public constructors leave it at bytes.
Event::Event(platform::foundation::Data data, std::string eventName, double timestamp, double duration,
             platform::foundation::UUID headerObjectID, bool background, const platform::foundation::UUID& uid,
             PayloadForm form)
    : Event(Decoded{}, platform::foundation::UUID(), platform::foundation::Date::now(), std::move(data), std::move(eventName),
            timestamp, duration, headerObjectID, background, uid, std::nullopt, form) {}

Event::Event(Decoded, platform::foundation::UUID objectID, platform::foundation::Date createdAt,
             platform::foundation::Data data, std::string eventName, double timestamp, double duration,
             platform::foundation::UUID headerObjectID, bool background, std::optional<std::string> uid)
    : Event(Decoded{}, objectID, createdAt, std::move(data), std::move(eventName), timestamp, duration, headerObjectID,
            background, canonicalUUID(uid), std::move(uid)) {}

// A canonical UUID wins over text. With one, the form is uuid, its bytes are kept and uidText_ is
// null; with only "user-7", the form is text and uidText_ owns it; with neither, the form is none
// and the bytes are zero. uidText_ is therefore non-null exactly when the form is text, which lets
// the readers dereference it unchecked.
Event::Event(Decoded, platform::foundation::UUID objectID, platform::foundation::Date createdAt,
             platform::foundation::Data data, std::string eventName, double timestamp, double duration,
             platform::foundation::UUID headerObjectID, bool background,
             const std::optional<platform::foundation::UUID>& canonicalUID, std::optional<std::string> uid,
             PayloadForm form)
    : StoredEntity(objectID, createdAt),
      data_(std::move(data)),
      eventName_(std::move(eventName)),
      timestamp_(timestamp),
      duration_(duration),
      headerObjectID_(headerObjectID),
      background_(background),
      payloadForm_(form),
      uidForm_(canonicalUID ? UIDForm::uuid : uid ? UIDForm::text : UIDForm::none),
      uidBytes_(canonicalUID ? canonicalUID->bytes() : platform::foundation::UUID::Bytes{}),
      uidText_(uid && !canonicalUID ? std::make_unique<const std::string>(std::move(*uid)) : nullptr) {}

// Returned by value because the uuid form has no stored string: its text is made anew on each
// call.
std::optional<std::string> Event::uid() const {
    switch (uidForm_) {
        case UIDForm::none: return std::nullopt;
        case UIDForm::uuid: return platform::foundation::UUID(uidBytes_).uuidString();
        case UIDForm::text: return *uidText_;
    }
    return std::nullopt;
}

bool Event::appendUIDString(std::string& out) const {
    switch (uidForm_) {
        case UIDForm::none: return false;
        case UIDForm::uuid:
            // UUID text needs no escaping, so the quotes are added by hand; free text below goes
            // through the JSON string writer.
            out += '"';
            platform::foundation::UUID(uidBytes_).appendUUIDString(out);
            out += '"';
            return true;
        case UIDForm::text:
            if (uidText_->empty()) return false;
            platform::foundation::JSONText::appendString(out, *uidText_);
            return true;
    }
    return false;
}

std::shared_ptr<EventHeader> Event::header() const {
    // The pointer is copied under the lock, so the caller's header stays alive even if another
    // thread replaces it straight afterwards.
    std::lock_guard guard(fieldLock());
    return header_;
}

void Event::setHeader(std::shared_ptr<EventHeader> header) {
    std::lock_guard guard(fieldLock());
    header_ = std::move(header);
}

Value Event::valueForKey(std::string_view key) const {
    if (key == "data") return data_;
    if (key == "eventName") return eventName_;
    if (key == "timestamp") return timestamp_;
    if (key == "duration") return duration_;
    // The dotted name is matched as one literal key, not followed as a path, and both spellings
    // give the UUID's text.
    if (key == "headerObjectID" || key == "headerObjectID.UUIDString") return headerObjectID_.uuidString();
    if (key == "background") return background_;
    if (key == "uid") {
        auto text = uid();
        return text ? Value(std::move(*text)) : Value();
    }
    if (key == "header") {
        // header() takes the lock itself, so this method must not already hold it. The local copy
        // keeps the header alive while the value is made.
        auto attached = header();
        return attached ? Value::object(attached) : Value();
    }
    if (key == "entityName") return std::string(entityName());
    return commonValueForKey(key);
}

// The common fields come first, then the event's own. An absent uid writes no key at all, and
// decodeFields() reads it as optional.
template <typename Encoder>
void Event::encodeFields(Encoder& encoder) const {
    encodeCommonFields(encoder);
    encoder.encode("data", data_)
        .encode("eventName", eventName_)
        .encode("timestamp", timestamp_)
        .encode("duration", duration_)
        .encode("headerObjectID", headerObjectID_)
        .encode("background", background_);
    // A uid kept as its bytes is written as the same canonical text, without making it first.
    if (uidForm_ == UIDForm::uuid) encoder.encode("uid", platform::foundation::UUID(uidBytes_));
    else if (uidForm_ == UIDForm::text) encoder.encode("uid", *uidText_);
}
// The template's body is visible only in this source file, so each encoder type used elsewhere
// must be instantiated here or linking fails.
template void Event::encodeFields(KeyedEncodingContainer&) const;
template void Event::encodeFields(EntityTextEncoder&) const;

bool Event::encodeJournalText(std::string& out) const {
    // Both JSON forms take the text path. A json payload {"a":1} is written as "data":{"a":1},
    // while the bytes form gives "data":"eyJhIjoxfQ==".
    EntityTextEncoder encoder(out, payloadForm_ != PayloadForm::bytes ? EntityTextEncoder::BytesForm::jsonText
                                                                      : EntityTextEncoder::BytesForm::base64);
    encodeFields(encoder);
    return encoder.finish();
}

platform::foundation::Result<std::shared_ptr<Event>> Event::decodeFields(KeyedDecodingContainer& c) {
    auto createdAt = c.date("createdAt");
    auto objectID = c.uuid("objectID");
    auto data = c.data("data");
    auto eventName = c.string("eventName");
    auto timestamp = c.real("timestamp");
    auto duration = c.real("duration");
    auto headerObjectID = c.uuid("headerObjectID");
    auto background = c.boolean("background");
    auto uid = c.optionalString("uid");
    // One check covers all the reads above, because the container remembers the first failure. The
    // required fields may be dereferenced only after it.
    if (!c.ok()) return c.error();
    return std::make_shared<Event>(Decoded{}, *objectID, *createdAt, std::move(*data), std::move(*eventName), *timestamp,
                                   *duration, *headerObjectID, *background, std::move(uid));
}

}  // namespace tresk
