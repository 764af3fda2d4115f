/*
 * Builds key tests as closures that own their key and value, so a predicate can outlive the
 * caller's arguments.
 */
#include "tresk/DB/Predicate.hpp"

namespace tresk {

Predicate Predicate::equal(std::string key, platform::foundation::Value value) {
    return Predicate([key = std::move(key), value = std::move(value)](const Savable& object) {
        return object.valueForKey(key) == value;
    });
}

Predicate Predicate::notEqual(std::string key, platform::foundation::Value value) {
    return Predicate([key = std::move(key), value = std::move(value)](const Savable& object) {
        // Negates `==`, so it accepts just what `equal` rejects for the same key and value.
        return !(object.valueForKey(key) == value);
    });
}

}  // namespace tresk
