/*
 * Turns loosely typed settings values into the type a host asks for, answering none for a missing
 * value or one that does not fit. The number and Boolean readers test for a stored Boolean before
 * anything else, and text becomes a Boolean through textBoolValue().
 */
#include "tresk/Main/SettingValueConversion.hpp"

#include <cctype>

namespace tresk {

std::optional<std::int64_t> SettingValueConversion::int64Value(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    // The condition asks whether the value is a Boolean at all, so a stored false still enters and
    // gives 0.
    if (auto flag = value->asBool()) return *flag ? 1 : 0;
    return value->int64Value();
}

std::optional<double> SettingValueConversion::doubleValue(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    if (auto flag = value->asBool()) return *flag ? 1.0 : 0.0;
    return value->doubleValue();
}

std::optional<bool> SettingValueConversion::boolValue(const std::optional<Value>& value) {
    if (!value) return std::nullopt;
    if (auto flag = value->asBool()) return *flag;
    if (auto text = value->asString()) return textBoolValue(*text);
    if (auto number = value->doubleValue()) return *number != 0;
    return std::nullopt;
}

bool SettingValueConversion::textBoolValue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // Nothing is left after blanks, sign and zeros, as in "", "-" or "000".
    if (i == text.size()) return false;
    // "-012" passes the sign and the zero, stops at "1" and is true; "0.5" stops at the point and
    // is false.
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

std::optional<platform::foundation::URL> SettingValueConversion::urlFromText(const std::optional<Value>& value) {
    if (!value || !value->asString() || value->asString()->empty()) return std::nullopt;
    return platform::foundation::URL::fromString(*value->asString());
}

std::optional<std::vector<platform::foundation::Dictionary>> SettingValueConversion::dictionaryList(
    const std::optional<Value>& value) {
    if (!value || !value->asArray()) return std::nullopt;
    std::vector<platform::foundation::Dictionary> list;
    for (const auto& item : *value->asArray()) {
        // One element of another kind voids the whole list; an empty array gives an empty list,
        // not none.
        if (!item.asDictionary()) return std::nullopt;
        list.push_back(*item.asDictionary());
    }
    return list;
}

}  // namespace tresk
