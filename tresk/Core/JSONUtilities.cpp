/*
 * Prepares loosely typed values for JSON. The cleaning functions build a filtered copy, with the
 * dictionary and array forms calling each other down through the nesting, while the null removal
 * works the same way but changes its argument in place. The conversion to a dictionary does no
 * cleaning of its own: it writes the value as text and parses it again, so a value that JSON
 * cannot hold is an error there and is not dropped.
 */
#include "tresk/Core/JSONUtilities.hpp"

#include "platform/foundation/JSONSerialization.hpp"

namespace tresk {

using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::NumberWidth;
using platform::foundation::Value;

bool JSONUtilities::isAcceptedScalar(const Value& value) {
    switch (value.type()) {
        case Value::Type::String:
        case Value::Type::Bool:
        case Value::Type::Real: return true;
        case Value::Type::Integer:
        case Value::Type::Unsigned:
            // Fixed-width integers below 64 bits are dropped unless boxed in a platform number.
            return value.width() == NumberWidth::Bits64 || value.width() == NumberWidth::Platform ||
                   value.width() == NumberWidth::Boxed;
        default: return false;
    }
}

// A dropped value takes its key with it. Containers are added whatever is left in them, so
// {"a":{"b":null}} becomes {"a":{}}.
Dictionary JSONUtilities::removingNonStandardValues(const Dictionary& dict) {
    Dictionary out;
    for (const auto& [key, value] : dict) {
        if (auto* nested = value.asDictionary()) out.emplace(key, removingNonStandardValues(*nested));
        else if (auto* list = value.asArray()) out.emplace(key, removingNonStandardValues(*list));
        else if (isAcceptedScalar(value)) out.emplace(key, value);
    }
    return out;
}

// Later elements move up when one is dropped: ["a", null, "b"] becomes ["a", "b"], so positions
// may change.
Array JSONUtilities::removingNonStandardValues(const Array& array) {
    Array out;
    out.reserve(array.size());
    for (const auto& value : array) {
        if (auto* nested = value.asDictionary()) out.emplace_back(removingNonStandardValues(*nested));
        else if (auto* list = value.asArray()) out.emplace_back(removingNonStandardValues(*list));
        else if (isAcceptedScalar(value)) out.push_back(value);
    }
    return out;
}

Value JSONUtilities::removeNonStandardValues(const Value& value) {
    if (auto* dict = value.asDictionary()) return removingNonStandardValues(*dict);
    if (auto* array = value.asArray()) return removingNonStandardValues(*array);
    return value;
}

// Nulls go first, then the remaining values are searched. A container emptied by this stays in
// place as an empty one.
void removeNSNull(Dictionary& dict) {
    std::erase_if(dict, [](const auto& entry) { return entry.second.isNull(); });
    for (auto& [key, value] : dict) removeNSNull(value);
}

void removeNSNull(Array& array) {
    std::erase_if(array, [](const Value& v) { return v.isNull(); });
    for (auto& value : array) removeNSNull(value);
}

// Ends the recursion at scalars. A null passed in directly stays null, since only a surrounding
// container can remove it.
void removeNSNull(Value& container) {
    if (auto* dict = container.asDictionary()) removeNSNull(*dict);
    else if (auto* array = container.asArray()) removeNSNull(*array);
}

platform::foundation::Result<Dictionary, JSONDictionaryError> asJSONDictionary(const Value& encoded) {
    using platform::foundation::JSONSerialization;
    // Fragments are allowed in both directions so that a bare text or number gets through to the
    // type check below and is reported as a deserialization error, not as a failure of the
    // serialiser.
    auto text = JSONSerialization::string(encoded, {.fragmentsAllowed = true});
    if (!text) return JSONDictionaryError{text.error()};
    auto parsed = JSONSerialization::jsonObject(*text, {.fragmentsAllowed = true});
    if (!parsed) return JSONDictionaryError{parsed.error()};
    if (auto* dict = parsed->asDictionary()) return std::move(*dict);
    return JSONDictionaryError{};
}

}  // namespace tresk
