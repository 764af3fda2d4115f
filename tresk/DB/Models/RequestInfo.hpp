/*
 * Declares an entity that wraps one immutable block of bytes and adds its coding to the base
 * class's identity and creation date. One field list, `encodeFields`, serves both output forms:
 * `encode()` runs it through the dictionary encoder and `encodeText()` through the text encoder.
 * Decoding goes the other way, through a container that collects failures.
 */
#pragma once
// One stored report of a monitored HTTP request.
#include <array>
#include <memory>
#include <string_view>

#include "platform/foundation/Result.hpp"
#include "tresk/DB/Models/StoredEntity.hpp"
#include "tresk/DB/Protocols/Migration.hpp"

namespace tresk {

class RequestInfo final : public StoredEntity {
public:
    enum class Version : int { v1 = 1, v2 = 2 };
    static constexpr std::array<Version, 2> versions() { return {Version::v1, Version::v2}; }
    static constexpr std::string_view entityName() { return "RequestInfo"; }
    static Migration migrate(Version version);
    static constexpr int saveRank() { return 2; }

    explicit RequestInfo(platform::foundation::Data data);

    /// Compact JSON text of one report dictionary.
    const platform::foundation::Data& data() const { return data_; }

    platform::foundation::Value valueForKey(std::string_view key) const override;
    platform::foundation::Dictionary encode() const { return encodeOf(*this); }
    bool encodeText(std::string& out) const override { return encodeTextOf(*this, out); }
    /// The coded fields in order, to either encoder.
    template <typename Encoder>
    void encodeFields(Encoder& encoder) const;
    static platform::foundation::Result<std::shared_ptr<RequestInfo>> decode(const platform::foundation::Value& coded) {
        KeyedDecodingContainer container(coded);
        return decodeFields(container);
    }
    static platform::foundation::Result<std::shared_ptr<RequestInfo>> decodeFields(KeyedDecodingContainer& c);

private:
    // `make_shared` needs a public constructor, so the one below is public; this private tag keeps
    // code outside the class from naming its first argument.
    struct Decoded {};

public:
    RequestInfo(Decoded, platform::foundation::UUID objectID, platform::foundation::Date createdAt,
                platform::foundation::Data data)
        : StoredEntity(objectID, createdAt), data_(std::move(data)) {}

private:
    // Const after construction, so unlike the creation date it is read without a lock.
    const platform::foundation::Data data_;
};

}  // namespace tresk
