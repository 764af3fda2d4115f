#pragma once
// Runs the stored-data migrations that the library version last recorded in the app group (or,
// from older versions, in the library suite) calls for. Stateless; runs on the caller's thread.
#include <memory>
#include <string_view>
#include <vector>

#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/DB/Protocols/VersionMigrating.hpp"

namespace tresk {

/// The preference key of the library version that last mirrored its values into the group.
inline constexpr const char* kTreskLibVersionKey = "kTreskLibVersion";

class VersionMigrator {
public:
    /// Opens the app-group suite `appGroup` (which may be refused) and migrates the library suite.
    static void migrateFor(std::string_view appGroup);
    /// The same over given stores; `groupDefaults` is null when the group suite is unavailable.
    static void migrate(const UserDefaultsRef& libraryDefaults, const UserDefaultsRef& groupDefaults);
    /// The migrations that `migrate` runs, in order.
    static std::vector<std::unique_ptr<VersionMigrating>> requiredMigrations(const UserDefaultsRef& libraryDefaults,
                                                                             const UserDefaultsRef& groupDefaults);
};

}  // namespace tresk
