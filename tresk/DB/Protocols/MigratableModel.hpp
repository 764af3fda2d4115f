#pragma once
// A versioned stored entity type. Its `Version` is an enumeration whose integer raw values are
// what the entity files store; `versions()` lists the cases from oldest to newest, and the last
// one is the version files are written at.
#include <concepts>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/DB/Models/KeyedDecodingContainer.hpp"
#include "tresk/DB/Protocols/Migration.hpp"

namespace tresk {

template <typename V>
concept VersionType = std::is_enum_v<V> && std::integral<std::underlying_type_t<V>>;

template <typename T>
concept MigratableModel = VersionType<typename T::Version> &&
    requires(const T& object, const platform::foundation::Value& coded, typename T::Version version) {
        { T::versions().size() } -> std::convertible_to<std::size_t>;
        { T::migrate(version) } -> std::same_as<Migration>;
        { object.encode() } -> std::same_as<platform::foundation::Dictionary>;
        { T::decode(coded) } -> std::same_as<platform::foundation::Result<std::shared_ptr<T>>>;
        { T::decodeFields(std::declval<KeyedDecodingContainer&>()) } -> std::same_as<platform::foundation::Result<std::shared_ptr<T>>>;
    };

/// The raw value a version is stored as.
template <VersionType V>
constexpr std::int64_t versionRawValue(V version) {
    return static_cast<std::int64_t>(version);
}

/// The newest version: the last case the type lists.
template <MigratableModel T>
constexpr typename T::Version currentVersion() {
    static_assert(T::versions().size() > 0, "a version type needs at least one case");
    return T::versions()[T::versions().size() - 1];
}

/// The case stored as `raw`, if this release knows it.
template <MigratableModel T>
std::optional<typename T::Version> versionFromRawValue(std::int64_t raw) {
    for (auto version : T::versions())
        if (versionRawValue(version) == raw) return version;
    return std::nullopt;
}

}  // namespace tresk
