#pragma once
// Builds the coded form of one stored object: dates through the shared date formatter, UUIDs in
// upper case, bytes as padded Base64; absent optionals are left out, never written as null.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

class KeyedEncodingContainer {
public:
    KeyedEncodingContainer& encode(std::string_view key, const std::string& value);
    KeyedEncodingContainer& encode(std::string_view key, double value);
    KeyedEncodingContainer& encode(std::string_view key, std::int64_t value);
    KeyedEncodingContainer& encode(std::string_view key, bool value);
    KeyedEncodingContainer& encode(std::string_view key, const platform::foundation::UUID& value);
    KeyedEncodingContainer& encode(std::string_view key, platform::foundation::Date value);
    KeyedEncodingContainer& encode(std::string_view key, const platform::foundation::Data& value);
    template <typename T>
    KeyedEncodingContainer& encodeIfPresent(std::string_view key, const std::optional<T>& value) {
        if (value) encode(key, *value);
        return *this;
    }

    platform::foundation::Dictionary take() { return std::move(object_); }

private:
    platform::foundation::Dictionary object_;
};

}  // namespace tresk
