#include "tresk/DB/Models/KeyedDecodingContainer.hpp"

#include "platform/foundation/Base64.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"
#include "tresk/DB/Models/VersionContainer.hpp"

namespace tresk {

using platform::foundation::Value;

KeyedDecodingContainer::KeyedDecodingContainer(const Value& coded) : object_(coded.isDictionary() ? &coded : nullptr) {
    if (!object_) failure_ = "a stored object is not a JSON object";
}

platform::foundation::Error KeyedDecodingContainer::error() const {
    return platform::foundation::Error::make(kEntityFileErrorDomain, 6, failure_.value_or(""));
}

void KeyedDecodingContainer::fail(std::string_view key, std::string_view what) {
    if (!failure_) {
        std::string text(1, '"');
        text.append(key).append("\" ").append(what);
        failure_ = std::move(text);
    }
}

std::optional<std::string> KeyedDecodingContainer::asString(const Value& v) {
    if (!v.isString()) return std::nullopt;
    return *v.asString();
}

std::optional<double> KeyedDecodingContainer::asReal(const Value& v) {
    if (!v.isNumber()) return std::nullopt;
    return v.doubleValue();
}

std::optional<std::int64_t> KeyedDecodingContainer::asInt64(const Value& v) {
    if (!v.isNumber()) return std::nullopt;
    return v.int64Value();
}

std::optional<bool> KeyedDecodingContainer::asBool(const Value& v) {
    if (!v.isBool()) return std::nullopt;
    return *v.asBool();
}

std::optional<platform::foundation::UUID> KeyedDecodingContainer::asUUID(const Value& v) {
    if (!v.isString()) return std::nullopt;
    return platform::foundation::UUID::fromString(*v.asString());
}

std::optional<platform::foundation::Date> KeyedDecodingContainer::asDate(const Value& v) {
    if (!v.isString()) return std::nullopt;
    return SharedDateFormatter::date(*v.asString());
}

std::optional<platform::foundation::Data> KeyedDecodingContainer::asData(const Value& v) {
    if (!v.isString()) return std::nullopt;
    return platform::foundation::Base64::decode(*v.asString());
}

}  // namespace tresk
