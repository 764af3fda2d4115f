#pragma once
// How an attribute value combines with the stored one: replaced ("$overwrite") or added
// ("$inc").
#include <optional>
#include <string>

namespace tresk {

enum class OVAnalyticsAttributeType : unsigned { overwrite = 0, increment = 1 };

/// 0 and 1 name a type; other raw values none.
constexpr std::optional<OVAnalyticsAttributeType> attributeTypeFromRawValue(unsigned long rawValue) {
    if (rawValue > 1) return std::nullopt;
    return static_cast<OVAnalyticsAttributeType>(rawValue);
}

inline std::string attributeTypeString(OVAnalyticsAttributeType type) {
    return type == OVAnalyticsAttributeType::increment ? "$inc" : "$overwrite";
}

}  // namespace tresk
