#pragma once
// Typed reads and writes of associated values for the auto-tracking properties: an empty
// optional removes the association, and a stored value of another type reads as none.
#include <any>
#include <optional>

#include "platform/objc/AssociationPolicy.hpp"
#include "platform/objc/Class.hpp"
#include "tresk/Main/Swizzling/AutoEventsOptBehavior.hpp"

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

/// A class-level opt behaviour stored on the class object under `key` (its raw value).
inline AutoEventsOptBehavior classOptBehavior(platform::objc::Class* cls, const void* key) {
    auto raw = cls ? associatedValue<std::int64_t>(*cls, key) : std::nullopt;
    return raw ? autoEventsOptBehaviorFromRaw(*raw).value_or(AutoEventsOptBehavior::optOut) : AutoEventsOptBehavior::optOut;
}

inline void setClassOptBehavior(platform::objc::Class* cls, const void* key, AutoEventsOptBehavior behavior) {
    if (cls) setAssociatedValue<std::int64_t>(*cls, key, static_cast<std::int64_t>(behavior));
}

}  // namespace tresk
