/*
 * Picks the migrations that the recorded library version calls for and runs them in order. The
 * app-group entry opens both suites and hands them to the store-based one, which has the full list
 * before the first migration runs.
 */
#include "tresk/Main/VersionMigrator.hpp"

#include "tresk/Core/LibraryIdentity.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/VersionMigrator_1_to_2.hpp"

namespace tresk {

void VersionMigrator::migrateFor(std::string_view appGroup) {
    migrate(PlatformUserDefaults::ovanalytics(), PlatformUserDefaults::suiteNamed(appGroup));
}

void VersionMigrator::migrate(const UserDefaultsRef& libraryDefaults, const UserDefaultsRef& groupDefaults) {
    for (auto& migration : requiredMigrations(libraryDefaults, groupDefaults)) migration->migrate();
}

std::vector<std::unique_ptr<VersionMigrating>> VersionMigrator::requiredMigrations(const UserDefaultsRef& libraryDefaults,
                                                                                   const UserDefaultsRef& groupDefaults) {
    std::vector<std::unique_ptr<VersionMigrating>> migrations;
    std::optional<std::string> stored;
    if (groupDefaults) stored = groupDefaults->stringForKey(kTreskLibVersionKey);
    // The group's record wins; the library's is read only when the group gives none.
    if (!stored && libraryDefaults) stored = libraryDefaults->stringForKey(kTreskLibVersionKey);
    if (!stored || *stored == kLibraryVersion) return migrations;
    // The dot limits the match to the major number: "1.4" matches, "10.2" does not.
    if ((stored->starts_with("0.") || stored->starts_with("1.")) && groupDefaults && libraryDefaults)
        migrations.push_back(std::make_unique<VersionMigrator_1_to_2>(libraryDefaults, groupDefaults));
    return migrations;
}

}  // namespace tresk
