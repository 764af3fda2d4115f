/*
 * Decides whether a JSON payload can be copied as text by walking the whole document once with
 * simdjson's on-demand parser. That parser checks a value only when it is read, so the walk
 * consumes every value down to the leaves instead of going by its type. The first error, null or
 * too deep nesting ends the walk with needsRewriting.
 */
#include "tresk/Core/StoredPayload.hpp"

#include <simdjson.h>

#include <string>
#include <string_view>

namespace tresk {

namespace od = simdjson::ondemand;

namespace {

constexpr int kMaxDepth = 64;  // deeper payloads take the value-graph path

/// Reads a value whole; false when it holds a null, is not valid JSON, or is nested too deep.
bool plain(od::value value, int depth) {
    od::json_type type;
    if (value.type().get(type)) return false;
    switch (type) {
        case od::json_type::null: return false;
        // The scalar getters are called for their error alone: the type comes from the first
        // character, so a malformed literal shows only here.
        case od::json_type::boolean: return !value.get_bool().error();
        case od::json_type::number: return !value.get_number().error();
        case od::json_type::string: return !value.get_string().error();
        case od::json_type::array: {
            // Values of the top-level object have depth 1, so a container at depth 63 is still
            // entered and one at 64 is refused.
            if (depth >= kMaxDepth) return false;
            od::array array;
            if (value.get_array().get(array)) return false;
            for (auto element : array) {
                od::value inner;
                if (element.get(inner) || !plain(inner, depth + 1)) return false;
            }
            return true;
        }
        case od::json_type::object: {
            if (depth >= kMaxDepth) return false;
            od::object object;
            if (value.get_object().get(object)) return false;
            for (auto field : object) {
                std::string_view key;
                if (field.unescaped_key().get(key) || !plain(field.value(), depth + 1)) return false;
            }
            return true;
        }
    }
    return false;
}

}  // namespace

StoredPayload::Shape StoredPayload::of(const platform::foundation::Data& payload) {
    // Parser and buffer are kept per thread, so their memory is reused from call to call without
    // locking.
    thread_local od::parser parser;
    thread_local std::string padded;
    padded.assign(reinterpret_cast<const char*>(payload.data()), payload.size());
    // simdjson may read beyond the end of the text, so the capacity must include its padding. This
    // has to precede data() below, because reserve may move the buffer.
    padded.reserve(payload.size() + simdjson::SIMDJSON_PADDING);
    od::document document;
    if (parser.iterate(padded.data(), padded.size(), padded.capacity()).get(document)) return Shape::needsRewriting;
    od::object object;
    if (document.get_object().get(object)) return Shape::needsRewriting;
    for (auto field : object) {
        std::string_view key;
        if (field.unescaped_key().get(key) || key == "metadata" || !plain(field.value(), 1)) return Shape::needsRewriting;
    }
    const char* location = nullptr;
    // After the last field the parser must be at the end of the input. For {} {} it still has a
    // location there, so trailing content leads to needsRewriting.
    return document.current_location().get(location) == simdjson::OUT_OF_BOUNDS ? Shape::copyable : Shape::needsRewriting;
}

}  // namespace tresk
