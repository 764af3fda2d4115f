#pragma once
// Only the "version" of an entity file, read before anything else of it.
#include "platform/foundation/Error.hpp"
#include "platform/foundation/Result.hpp"
#include "platform/foundation/Value.hpp"
#include "tresk/DB/Protocols/MigratableModel.hpp"

namespace tresk {

inline constexpr const char* kEntityFileErrorDomain = "OVTresk.EntityFile";

template <MigratableModel T>
struct VersionContainer {
    typename T::Version version;

    /// Fails when the top level is no object, or "version" is missing, not an integer, or a
    /// version this release does not know (a newer release wrote the file).
    static platform::foundation::Result<VersionContainer> decode(const platform::foundation::Value& file) {
        using platform::foundation::Error;
        const auto* top = file.asDictionary();
        if (!top) return Error::make(kEntityFileErrorDomain, 1, "the top level is not an object");
        auto it = top->find("version");
        if (it == top->end()) return Error::make(kEntityFileErrorDomain, 2, "\"version\" is missing");
        auto raw = it->second.isNumber() ? it->second.int64Value() : std::nullopt;
        if (!raw) return Error::make(kEntityFileErrorDomain, 3, "\"version\" is not an integer");
        auto version = versionFromRawValue<T>(*raw);
        if (!version) return Error::make(kEntityFileErrorDomain, 4, "unknown version " + std::to_string(*raw));
        return VersionContainer{*version};
    }
};

}  // namespace tresk
