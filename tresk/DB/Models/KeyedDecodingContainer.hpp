#pragma once
// Reads the coded fields of one stored object. A required field that is missing, or any field
// of the wrong type, marks the container failed; the caller checks `ok()` once at the end.
// Optional fields that are absent or null read as absent. Unknown keys are ignored.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

class KeyedDecodingContainer {
public:
    explicit KeyedDecodingContainer(const platform::foundation::Value& coded);

    std::optional<std::string> string(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asString); }
    std::optional<std::string> optionalString(std::string_view key) { return read(key, false, &KeyedDecodingContainer::asString); }
    std::optional<double> real(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asReal); }
    std::optional<std::int64_t> optionalInt64(std::string_view key) { return read(key, false, &KeyedDecodingContainer::asInt64); }
    std::optional<bool> boolean(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asBool); }
    std::optional<platform::foundation::UUID> uuid(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asUUID); }
    /// A date as the shared date formatter writes it.
    std::optional<platform::foundation::Date> date(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asDate); }
    /// Bytes as standard padded Base64.
    std::optional<platform::foundation::Data> data(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asData); }
    std::optional<platform::foundation::Data> optionalData(std::string_view key) { return read(key, false, &KeyedDecodingContainer::asData); }

    bool ok() const { return !failure_; }
    platform::foundation::Error error() const;

private:
    static std::optional<std::string> asString(const platform::foundation::Value& v);
    static std::optional<double> asReal(const platform::foundation::Value& v);
    static std::optional<std::int64_t> asInt64(const platform::foundation::Value& v);
    static std::optional<bool> asBool(const platform::foundation::Value& v);
    static std::optional<platform::foundation::UUID> asUUID(const platform::foundation::Value& v);
    static std::optional<platform::foundation::Date> asDate(const platform::foundation::Value& v);
    static std::optional<platform::foundation::Data> asData(const platform::foundation::Value& v);

    template <typename T>
    std::optional<T> read(std::string_view key, bool required,
                          std::optional<T> (*convert)(const platform::foundation::Value&)) {
        const platform::foundation::Value* value = object_ ? object_->find(key) : nullptr;
        if (!value || value->isNull()) {
            if (required) fail(key, "is missing");
            return std::nullopt;
        }
        auto converted = convert(*value);
        if (!converted) fail(key, "has the wrong type");
        return converted;
    }
    void fail(std::string_view key, std::string_view what);

    const platform::foundation::Value* object_;
    std::optional<std::string> failure_;
};

}  // namespace tresk
