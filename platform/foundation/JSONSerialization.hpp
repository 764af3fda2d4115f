#pragma once
// JSON text to and from the value graph. Parsing is done by the JSON library; keys come out
// sorted because dictionaries keep them sorted. Writing fails on values JSON cannot hold
// (dates, data, URLs, objects) and on non-finite numbers, as the platform's serialiser does.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"

namespace platform::foundation {

struct JSONReadOptions {
    bool fragmentsAllowed = false;            ///< accept a top-level scalar
    std::size_t maxDepth = 512;               ///< deeper nesting is a parse error
    std::size_t maxBytes = 64 * 1024 * 1024;  ///< larger input is a parse error
};

struct JSONWriteOptions {
    bool prettyPrinted = false;
    bool fragmentsAllowed = false;  ///< allow a top-level scalar
};

class JSONSerialization {
public:
    static Result<Value> jsonObject(std::string_view text, const JSONReadOptions& options = {});
    static Result<Value> jsonObject(const Data& data, const JSONReadOptions& options = {});
    static Result<std::string> string(const Value& value, const JSONWriteOptions& options = {});
    static Result<Data> data(const Value& value, const JSONWriteOptions& options = {});
    /// Whether `string(value)` would succeed.
    static bool isValidJSONObject(const Value& value);
};

}  // namespace platform::foundation
