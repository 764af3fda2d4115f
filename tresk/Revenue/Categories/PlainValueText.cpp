/*
 * Tries the value's types in turn, strings first, and leaves whatever has no plain form to
 * debugDescription.
 */
#include "tresk/Revenue/Categories/PlainValueText.hpp"

namespace tresk {

std::string plainValueText(const platform::foundation::Value& value) {
    if (const auto* text = value.asString()) return *text;
    if (const auto* flag = value.asBool()) return *flag ? "true" : "false";
    if (value.type() == platform::foundation::Value::Type::Integer) return std::to_string(*value.int64Value());
    // Read separately so that numbers above the signed 64-bit maximum keep their digits.
    if (value.type() == platform::foundation::Value::Type::Unsigned) return std::to_string(*value.uint64Value());
    return value.debugDescription();
}

}  // namespace tresk
