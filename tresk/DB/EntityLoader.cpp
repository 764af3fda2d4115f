#include "tresk/DB/EntityLoader.hpp"

namespace tresk {

using platform::foundation::Value;

platform::foundation::Dictionary dictionaryOf(const FlatObject& fields) {
    platform::foundation::Dictionary map;
    for (const auto& [key, field] : fields) {
        Value value;
        switch (field.kind) {
            case FieldValue::Kind::null: break;
            case FieldValue::Kind::boolean: value = Value(field.boolean); break;
            case FieldValue::Kind::number:
                value = field.integer ? Value::number(*field.integer) : Value::number(field.real);
                break;
            case FieldValue::Kind::string: value = Value(std::string(field.text)); break;
            // No entity file holds an array or an object; journals, which may, are read at the
            // current version.
            case FieldValue::Kind::json:
            case FieldValue::Kind::other: continue;
        }
        map[std::string(key)] = std::move(value);
    }
    return map;
}

}  // namespace tresk
