#pragma once
// Sanitising of free-form data before it is stored or serialised, null removal, and the
// conversion of an encoded value into a JSON dictionary.
#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

struct JSONUtilities {
    /// Keeps texts, 64-bit and platform-width integers, floating-point values (non-finite too),
    /// booleans and boxed numbers; cleans nested arrays and dictionaries (kept even when empty);
    /// drops everything else. A top-level value that is no container comes back unchanged.
    static platform::foundation::Value removeNonStandardValues(const platform::foundation::Value& value);
    static platform::foundation::Dictionary removingNonStandardValues(const platform::foundation::Dictionary& dict);
    static platform::foundation::Array removingNonStandardValues(const platform::foundation::Array& array);
    /// Whether a scalar is one of the kinds JSON data may hold.
    static bool isAcceptedScalar(const platform::foundation::Value& value);
};

/// Removes null entries at every level, in place.
void removeNSNull(platform::foundation::Value& container);
void removeNSNull(platform::foundation::Dictionary& dict);
void removeNSNull(platform::foundation::Array& array);

enum class EncodableJSONError { deserializationError };

/// The error of `asJSONDictionary`: the serialiser's, or a result that is not a dictionary.
struct JSONDictionaryError {
    std::optional<platform::foundation::Error> underlying;  ///< absent for deserializationError
    bool isDeserializationError() const { return !underlying; }
};

/// Writes the encoded form as JSON and reads it back as a dictionary, so only what JSON can
/// carry survives (a non-finite number fails).
platform::foundation::Result<platform::foundation::Dictionary, JSONDictionaryError> asJSONDictionary(
    const platform::foundation::Value& encoded);

}  // namespace tresk
