/*
 * Turns coded fields into typed values from either of two sources: a dictionary value or a list of
 * key and field pairs. lookup() brings both to a FieldValue, and the as... functions convert that,
 * giving nothing when the kind does not fit. The first failure is kept, and error() reports it.
 */
#include "tresk/DB/Models/KeyedDecodingContainer.hpp"

#include "platform/foundation/Base64.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"

namespace tresk {

using platform::foundation::Value;

FieldValue FieldValue::of(const Value& value) {
    FieldValue field;
    switch (value.type()) {
        case Value::Type::Null: break;
        // Booleans keep their own kind, so true is not accepted where a number is wanted.
        case Value::Type::Bool:
            field.kind = Kind::boolean;
            field.boolean = *value.asBool();
            break;
        case Value::Type::Integer:
        case Value::Type::Unsigned:
        case Value::Type::Real:
            field.kind = Kind::number;
            field.real = value.doubleValue().value_or(0);
            // The integer is optional apart from the real, so a number can satisfy asReal() and
            // still give nothing from asInt64().
            field.integer = value.int64Value();
            break;
        case Value::Type::String:
            field.kind = Kind::string;
            field.text = *value.asString();
            break;
        // No conversion below accepts this kind, so such a field counts as a mismatch whatever
        // type is asked for.
        default: field.kind = Kind::other;
    }
    return field;
}

KeyedDecodingContainer::KeyedDecodingContainer(const Value& coded) : object_(coded.isDictionary() ? &coded : nullptr) {
    if (!object_) failure_ = "a stored object is not a JSON object";
}

std::optional<FieldValue> KeyedDecodingContainer::lookup(std::string_view key) const {
    if (object_) {
        const Value* value = object_->find(key);
        if (!value) return std::nullopt;
        return FieldValue::of(*value);
    }
    if (!fields_) return std::nullopt;
    // Searched from the back so that the last of duplicate keys wins: a=1 followed by a=2 gives 2.
    for (auto it = fields_->rbegin(); it != fields_->rend(); ++it)
        if (it->first == key) return it->second;
    return std::nullopt;
}

platform::foundation::Error KeyedDecodingContainer::error() const {
    return platform::foundation::Error::make(kEntityFileErrorDomain, 6, failure_.value_or(""));
}

void KeyedDecodingContainer::fail(std::string_view key, std::string_view what) {
    // Later failures are ignored, so the message names the first bad field in reading order, in
    // the form "uid" followed by what is wrong.
    if (!failure_) {
        std::string text(1, '"');
        text.append(key).append("\" ").append(what);
        failure_ = std::move(text);
    }
}

std::optional<std::string> KeyedDecodingContainer::asString(const FieldValue& v) {
    if (v.kind != FieldValue::Kind::string) return std::nullopt;
    return std::string(v.text);
}

std::optional<double> KeyedDecodingContainer::asReal(const FieldValue& v) {
    if (v.kind != FieldValue::Kind::number) return std::nullopt;
    return v.real;
}

std::optional<std::int64_t> KeyedDecodingContainer::asInt64(const FieldValue& v) {
    if (v.kind != FieldValue::Kind::number) return std::nullopt;
    return v.integer;
}

std::optional<bool> KeyedDecodingContainer::asBool(const FieldValue& v) {
    if (v.kind != FieldValue::Kind::boolean) return std::nullopt;
    return v.boolean;
}

std::optional<platform::foundation::UUID> KeyedDecodingContainer::asUUID(const FieldValue& v) {
    if (v.kind != FieldValue::Kind::string) return std::nullopt;
    return platform::foundation::UUID::fromString(v.text);
}

std::optional<platform::foundation::Date> KeyedDecodingContainer::asDate(const FieldValue& v) {
    if (v.kind != FieldValue::Kind::string) return std::nullopt;
    return SharedDateFormatter::date(v.text);
}

std::optional<platform::foundation::Data> KeyedDecodingContainer::asData(const FieldValue& v) {
    // A field held as JSON text gives its own characters as the bytes, so a payload journalled as
    // an object, such as {"a":1}, comes back as those 7 bytes. A string is taken as Base64.
    if (v.kind == FieldValue::Kind::json) return platform::foundation::Data(v.text.begin(), v.text.end());
    if (v.kind != FieldValue::Kind::string) return std::nullopt;
    return platform::foundation::Base64::decode(v.text);
}

}  // namespace tresk
