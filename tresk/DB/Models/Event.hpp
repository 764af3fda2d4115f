#pragma once
// One stored analytics event or user-attribute record. Its header is attached in memory when
// events are fetched and is read and written from several threads, so it is guarded.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Result.hpp"
#include "tresk/DB/Models/StoredEntity.hpp"
#include "tresk/DB/Protocols/Migration.hpp"

namespace tresk {

class EventHeader;

class Event final : public StoredEntity {
public:
    enum class Version : int { v1 = 1, v2 = 2 };
    static constexpr std::array<Version, 2> versions() { return {Version::v1, Version::v2}; }
    static constexpr std::string_view entityName() { return "Event"; }
    static Migration migrate(Version version);
    /// Stored events are kept, saved and fetched oldest first: by this key, then in the order
    /// they were stored.
    static constexpr std::string_view orderKey() { return "timestamp"; }
    double orderValue() const { return timestamp_; }
    /// Saved after the headers they point at.
    static constexpr int saveRank() { return 1; }

    /// The event name that marks a user-attribute record.
    static constexpr const char* kAttributeEventName = "analytics_attribute_type";

    Event(platform::foundation::Data data, std::string eventName, double timestamp, double duration,
          platform::foundation::UUID headerObjectID, bool background, std::optional<std::string> uid);
    /// What is known of the payload's bytes.
    enum class PayloadForm : std::uint8_t {
        bytes,
        /// The compact JSON text of one object, as the library writes it.
        json,
        /// The same, without a top-level "metadata" entry: an upload body copies it as it is.
        plainJSON,
    };
    /// The same with a uid that is a UUID (its canonical text is the uid).
    Event(platform::foundation::Data data, std::string eventName, double timestamp, double duration,
          platform::foundation::UUID headerObjectID, bool background, const platform::foundation::UUID& uid,
          PayloadForm form = PayloadForm::bytes);

    /// The payload: compact JSON text of one object.
    const platform::foundation::Data& data() const { return data_; }
    PayloadForm payloadForm() const { return payloadForm_; }
    const std::string& eventName() const { return eventName_; }
    /// Milliseconds since 1970.
    double timestamp() const { return timestamp_; }
    double duration() const { return duration_; }
    const platform::foundation::UUID& headerObjectID() const { return headerObjectID_; }
    bool background() const { return background_; }
    std::optional<std::string> uid() const;
    /// Appends the uid as a JSON string; false, with nothing appended, when it is absent or empty.
    bool appendUIDString(std::string& out) const;

    std::shared_ptr<EventHeader> header() const;
    void setHeader(std::shared_ptr<EventHeader> header);

    platform::foundation::Value valueForKey(std::string_view key) const override;
    platform::foundation::Dictionary encode() const { return encodeOf(*this); }
    bool encodeText(std::string& out) const override { return encodeTextOf(*this, out); }
    /// A payload known to be JSON text is journalled as that text, not as Base64.
    bool encodeJournalText(std::string& out) const override;
    /// The coded fields in order, to either encoder.
    template <typename Encoder>
    void encodeFields(Encoder& encoder) const;
    static platform::foundation::Result<std::shared_ptr<Event>> decode(const platform::foundation::Value& coded) {
        KeyedDecodingContainer container(coded);
        return decodeFields(container);
    }
    static platform::foundation::Result<std::shared_ptr<Event>> decodeFields(KeyedDecodingContainer& c);

private:
    struct Decoded {};

public:
    Event(Decoded, platform::foundation::UUID objectID, platform::foundation::Date createdAt, platform::foundation::Data data,
          std::string eventName, double timestamp, double duration, platform::foundation::UUID headerObjectID,
          bool background, std::optional<std::string> uid);

private:
    enum class UIDForm : std::uint8_t { none, uuid, text };
    Event(Decoded, platform::foundation::UUID objectID, platform::foundation::Date createdAt, platform::foundation::Data data,
          std::string eventName, double timestamp, double duration, platform::foundation::UUID headerObjectID,
          bool background, const std::optional<platform::foundation::UUID>& canonicalUID, std::optional<std::string> uid,
          PayloadForm form = PayloadForm::bytes);

    const platform::foundation::Data data_;
    const std::string eventName_;
    const double timestamp_;
    const double duration_;
    const platform::foundation::UUID headerObjectID_;
    const bool background_;
    const PayloadForm payloadForm_;
    // The uid is nearly always a canonical UUID: then only its 16 bytes are kept, which in a
    // backlog of stored events saves most of what the text would take.
    const UIDForm uidForm_;
    const platform::foundation::UUID::Bytes uidBytes_;
    const std::unique_ptr<const std::string> uidText_;
    std::shared_ptr<EventHeader> header_;
};

}  // namespace tresk
