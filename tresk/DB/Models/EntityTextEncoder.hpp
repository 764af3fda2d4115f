#pragma once
// Writes one stored object as compact JSON text, field by field, in the same coded form as
// `KeyedEncodingContainer` (dates through the shared date formatter, UUIDs in upper case, bytes
// as padded Base64, absent optionals left out), without building a dictionary first. The
// journal may take bytes that are the JSON text of one object as that object instead.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

class EntityTextEncoder {
public:
    enum class BytesForm : std::uint8_t {
        base64,
        /// The bytes are the compact JSON text of one object, written as that object.
        jsonText,
    };
    /// Appends "{" now, the fields as they are encoded, and "}" at `finish()`.
    explicit EntityTextEncoder(std::string& out, BytesForm bytes = BytesForm::base64);

    EntityTextEncoder& encode(std::string_view key, const std::string& value);
    EntityTextEncoder& encode(std::string_view key, double value);
    EntityTextEncoder& encode(std::string_view key, std::int64_t value);
    EntityTextEncoder& encode(std::string_view key, bool value);
    EntityTextEncoder& encode(std::string_view key, const platform::foundation::UUID& value);
    EntityTextEncoder& encode(std::string_view key, platform::foundation::Date value);
    EntityTextEncoder& encode(std::string_view key, const platform::foundation::Data& value);
    template <typename T>
    EntityTextEncoder& encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) encode(key, *value);
        return *this;
    }

    /// False when a field could not be written (a number that is not finite): JSON cannot hold
    /// the object.
    bool finish();

private:
    void key(std::string_view key);

    std::string& out_;
    const BytesForm bytes_;
    bool first_ = true;
    bool ok_ = true;
};

}  // namespace tresk
