#pragma once
// The context many events share (session, experiments, segments, country, language, user id,
// app version), stored once and found again by the MD5 digest of its header JSON.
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

class EventHeader final : public StoredEntity {
public:
    enum class Version : int { v1 = 1, v2 = 2 };
    static constexpr std::array<Version, 2> versions() { return {Version::v1, Version::v2}; }
    static constexpr std::string_view entityName() { return "EventHeader"; }
    static Migration migrate(Version version);
    /// Saved before the events that point at them.
    static constexpr int saveRank() { return 0; }

    EventHeader(std::optional<platform::foundation::Data> experiments, std::optional<platform::foundation::Data> segments,
                std::optional<std::string> appVersion, std::string sessionId, std::string languageCode,
                std::string countryCode, std::optional<std::int64_t> userId, std::string md5Hash);

    /// Compact JSON text of the experiment objects ("[]" when none).
    const std::optional<platform::foundation::Data>& experiments() const { return experiments_; }
    /// Compact JSON text of the segment strings ("[]" when none).
    const std::optional<platform::foundation::Data>& segments() const { return segments_; }
    const std::optional<std::string>& appVersion() const { return appVersion_; }
    const std::string& sessionId() const { return sessionId_; }
    const std::string& languageCode() const { return languageCode_; }
    const std::string& countryCode() const { return countryCode_; }
    const std::optional<std::int64_t>& userId() const { return userId_; }
    /// 32 lower-case hex digits.
    const std::string& md5Hash() const { return md5Hash_; }

    platform::foundation::Value valueForKey(std::string_view key) const override;
    platform::foundation::Dictionary encode() const { return encodeOf(*this); }
    bool encodeText(std::string& out) const override { return encodeTextOf(*this, out); }
    /// The coded fields in order, to either encoder.
    template <typename Encoder>
    void encodeFields(Encoder& encoder) const;
    static platform::foundation::Result<std::shared_ptr<EventHeader>> decode(const platform::foundation::Value& coded) {
        KeyedDecodingContainer container(coded);
        return decodeFields(container);
    }
    static platform::foundation::Result<std::shared_ptr<EventHeader>> decodeFields(KeyedDecodingContainer& c);

private:
    struct Decoded {};

public:
    EventHeader(Decoded, platform::foundation::UUID objectID, platform::foundation::Date createdAt,
                std::optional<platform::foundation::Data> experiments, std::optional<platform::foundation::Data> segments,
                std::optional<std::string> appVersion, std::string sessionId, std::string languageCode,
                std::string countryCode, std::optional<std::int64_t> userId, std::string md5Hash);

private:
    const std::optional<platform::foundation::Data> experiments_;
    const std::optional<platform::foundation::Data> segments_;
    const std::optional<std::string> appVersion_;
    const std::string sessionId_;
    const std::string languageCode_;
    const std::string countryCode_;
    const std::optional<std::int64_t> userId_;
    const std::string md5Hash_;
};

}  // namespace tresk
