#include "tresk/DB/Models/KeyedEncodingContainer.hpp"

#include "platform/foundation/Base64.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"

namespace tresk {

using platform::foundation::Value;

KeyedEncodingContainer& KeyedEncodingContainer::encode(const std::string& key, const std::string& value) {
    object_[key] = value;
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(const std::string& key, double value) {
    object_[key] = Value::real(value);
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(const std::string& key, std::int64_t value) {
    object_[key] = Value::integer(value, platform::foundation::NumberWidth::Bits64);
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(const std::string& key, bool value) {
    object_[key] = value;
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(const std::string& key, const platform::foundation::UUID& value) {
    object_[key] = value.uuidString();
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(const std::string& key, platform::foundation::Date value) {
    object_[key] = SharedDateFormatter::string(value);
    return *this;
}
KeyedEncodingContainer& KeyedEncodingContainer::encode(const std::string& key, const platform::foundation::Data& value) {
    object_[key] = platform::foundation::Base64::encode(value);
    return *this;
}

}  // namespace tresk
