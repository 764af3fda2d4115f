#pragma once
// Reads the coded fields of one stored object. A required field that is missing, or any field
// of the wrong type, marks the container failed; the caller checks `ok()` once at the end.
// Optional fields that are absent or null read as absent. Unknown keys are ignored.
//
// The fields come from a dictionary of the value graph, or from a flat list that a streaming
// reader fills straight from the file's text (no value graph per object).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Date.hpp"
#include "platform/foundation/Error.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

inline constexpr const char* kEntityFileErrorDomain = "OVTresk.EntityFile";

/// One field as read: a scalar; an object read from text, as that text (`json`, which only a
/// bytes field takes); or `other` for arrays and other objects (the wrong type for every field).
struct FieldValue {
    enum class Kind : std::uint8_t { null, boolean, number, string, json, other };
    Kind kind = Kind::null;
    bool boolean = false;
    double real = 0;
    std::optional<std::int64_t> integer;  ///< the exact integer, when the number is one
    std::string_view text;                ///< valid as long as the source

    static FieldValue of(const platform::foundation::Value& value);
};
/// The fields of one object in file order; of two fields with one key the later one counts.
using FlatObject = std::vector<std::pair<std::string_view, FieldValue>>;

class KeyedDecodingContainer {
public:
    explicit KeyedDecodingContainer(const platform::foundation::Value& coded);
    explicit KeyedDecodingContainer(const FlatObject& fields) : fields_(&fields) {}

    std::optional<std::string> string(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asString); }
    std::optional<std::string> optionalString(std::string_view key) { return read(key, false, &KeyedDecodingContainer::asString); }
    std::optional<double> real(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asReal); }
    std::optional<std::int64_t> optionalInt64(std::string_view key) { return read(key, false, &KeyedDecodingContainer::asInt64); }
    std::optional<bool> boolean(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asBool); }
    std::optional<platform::foundation::UUID> uuid(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asUUID); }
    /// A date as the shared date formatter writes it.
    std::optional<platform::foundation::Date> date(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asDate); }
    /// Bytes as standard padded Base64, or an object's JSON text.
    std::optional<platform::foundation::Data> data(std::string_view key) { return read(key, true, &KeyedDecodingContainer::asData); }
    std::optional<platform::foundation::Data> optionalData(std::string_view key) { return read(key, false, &KeyedDecodingContainer::asData); }

    bool ok() const { return !failure_; }
    platform::foundation::Error error() const;

private:
    static std::optional<std::string> asString(const FieldValue& v);
    static std::optional<double> asReal(const FieldValue& v);
    static std::optional<std::int64_t> asInt64(const FieldValue& v);
    static std::optional<bool> asBool(const FieldValue& v);
    static std::optional<platform::foundation::UUID> asUUID(const FieldValue& v);
    static std::optional<platform::foundation::Date> asDate(const FieldValue& v);
    static std::optional<platform::foundation::Data> asData(const FieldValue& v);

    std::optional<FieldValue> lookup(std::string_view key) const;

    template <typename T>
    std::optional<T> read(std::string_view key, bool required, std::optional<T> (*convert)(const FieldValue&)) {
        auto value = lookup(key);
        if (!value || value->kind == FieldValue::Kind::null) {
            if (required) fail(key, "is missing");
            return std::nullopt;
        }
        auto converted = convert(*value);
        if (!converted) fail(key, "has the wrong type");
        return converted;
    }
    void fail(std::string_view key, std::string_view what);

    const platform::foundation::Value* object_ = nullptr;
    const FlatObject* fields_ = nullptr;
    std::optional<std::string> failure_;
};

}  // namespace tresk
