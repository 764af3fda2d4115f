#pragma once
// Typed reads and writes of associated values for the auto-tracking properties: an empty
// optional removes the association, and a stored value of another type reads as none.
#include <any>
#include <optional>

#include "platform/objc/AssociationPolicy.hpp"

namespace tresk {

/// The retaining, atomic policy every auto-tracking property uses.
inline constexpr auto kAutoTrackingAssociationPolicy = platform::objc::AssociationPolicy::retain;

template <class T, class Object>
std::optional<T> associatedValue(const Object& object, const void* key) {
    std::any value = object.associatedValue(key);
    if (const T* typed = std::any_cast<T>(&value)) return *typed;
    return std::nullopt;
}

template <class T, class Object>
void setAssociatedValue(Object& object, const void* key, std::optional<T> value) {
    object.setAssociatedValue(key, value ? std::any(std::move(*value)) : std::any(), kAutoTrackingAssociationPolicy);
}

}  // namespace tresk
