/*
 * Each overload turns one typed value into its coded form and stores it in `object_` under the
 * key, so encoding a key twice keeps the later value. Every call returns the container itself,
 * which lets an entity chain its fields until `take()` moves the finished dictionary out.
 */
#include "tresk/DB/Models/KeyedEncodingContainer.hpp"

#include "platform/foundation/Base64.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"

namespace tresk {

using platform::foundation::Value;

KeyedEncodingContainer& KeyedEncodingContainer::encode(std::string_view key, const std::string& value) {
    object_[std::string(key)] = value;
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(std::string_view key, double value) {
    object_[std::string(key)] = Value::real(value);
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(std::string_view key, std::int64_t value) {
    object_[std::string(key)] = Value::integer(value, platform::foundation::NumberWidth::Bits64);
    return *this;
}
// Pass text as a std::string: a bare literal converts to bool before it converts to std::string,
// so it would land in this overload.
KeyedEncodingContainer& KeyedEncodingContainer::encode(std::string_view key, bool value) {
    object_[std::string(key)] = value;
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(std::string_view key, const platform::foundation::UUID& value) {
    object_[std::string(key)] = value.uuidString();
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(std::string_view key, platform::foundation::Date value) {
    object_[std::string(key)] = SharedDateFormatter::string(value);
    return *this;
}
// JSON has no byte type, so the bytes travel as a Base64 string.
KeyedEncodingContainer& KeyedEncodingContainer::encode(std::string_view key, const platform::foundation::Data& value) {
    object_[std::string(key)] = platform::foundation::Base64::encode(value);
    return *this;
}

}  // namespace tresk
