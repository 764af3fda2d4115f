#pragma once
// The entity tag of the last full settings answer and when it was applied. Kept inside the
// stored settings as {"eTag": text, "eTagUpdatedTime": seconds since 2001-01-01T00:00:00Z}
// and sent back as "If-None-Match".
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

struct OVSettingsRequestEtagConfig {
    enum class SettingsError { cannotConvertEncodedData };

    std::optional<std::string> eTag;
    std::optional<platform::foundation::Date> eTagUpdatedTime;

    /// Whether a request may send `tag` back as "If-None-Match" (no CR, LF or NUL); no other
    /// tag is kept.
    static bool isUsableTag(std::string_view tag);

    /// The JSON text of the record (present fields only).
    platform::foundation::Result<platform::foundation::Data> encoded() const;
    /// A record from JSON text; a missing key is an absent field, a mistyped one fails the whole
    /// record, an unusable tag is left out.
    static std::optional<OVSettingsRequestEtagConfig> decode(const platform::foundation::Data& json);

    /// The encoded record parsed back into a dictionary, the form it is stored in.
    platform::foundation::Result<platform::foundation::Dictionary, SettingsError> jsonDictionary() const;
    /// The record of a stored dictionary, or none when it does not decode.
    static std::optional<OVSettingsRequestEtagConfig> fromDictionary(const platform::foundation::Dictionary& stored);

    bool operator==(const OVSettingsRequestEtagConfig&) const = default;
};

}  // namespace tresk
