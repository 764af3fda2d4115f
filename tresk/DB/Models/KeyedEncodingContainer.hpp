#pragma once
// Builds the coded form of one stored object: dates through the shared date formatter, UUIDs in
// upper case, bytes as padded Base64; absent optionals are left out, never written as null.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

class KeyedEncodingContainer {
public:
    KeyedEncodingContainer& encode(const std::string& key, const std::string& value);
    KeyedEncodingContainer& encode(const std::string& key, double value);
    KeyedEncodingContainer& encode(const std::string& key, std::int64_t value);
    KeyedEncodingContainer& encode(const std::string& key, bool value);
    KeyedEncodingContainer& encode(const std::string& key, const platform::foundation::UUID& value);
    KeyedEncodingContainer& encode(const std::string& key, platform::foundation::Date value);
    KeyedEncodingContainer& encode(const std::string& key, const platform::foundation::Data& value);
    template <typename T>
    KeyedEncodingContainer& encodeIfPresent(const std::string& key, const std::optional<T>& value) {
        if (value) encode(key, *value);
        return *this;
    }

    platform::foundation::Dictionary take() { return std::move(object_); }

private:
    platform::foundation::Dictionary object_;
};

}  // namespace tresk
