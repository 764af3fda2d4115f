#pragma once
// How a remote-settings value reads as the type a host asks for. A Boolean counts as the
// number 1 or 0; text, lists and dictionaries never convert to numbers.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"

namespace tresk {

class SettingValueConversion {
public:
    using Value = platform::foundation::Value;

    static std::optional<std::int64_t> int64Value(const std::optional<Value>& value);
    static std::optional<double> doubleValue(const std::optional<Value>& value);
    /// Numbers: non-zero. Text: `textBoolValue`. Anything else: none.
    static std::optional<bool> boolValue(const std::optional<Value>& value);
    /// True when, after leading blanks, an optional sign and leading zeros, the first character
    /// is Y, y, T, t or a digit 1 to 9.
    static bool textBoolValue(std::string_view text);
    /// A non-empty text that forms a URL (how the settings name endpoints).
    static std::optional<platform::foundation::URL> urlFromText(const std::optional<Value>& value);
    /// The list when every element is a dictionary.
    static std::optional<std::vector<platform::foundation::Dictionary>> dictionaryList(const std::optional<Value>& value);
};

}  // namespace tresk
