#pragma once
// Carries the country code over from records of library versions 0.x and 1.x into the library
// suite, unless the library suite already holds one.
#include "tresk/DB/Protocols/UserDefaultsProtocol.hpp"
#include "tresk/DB/Protocols/VersionMigrating.hpp"

namespace tresk {

class VersionMigrator_1_to_2 final : public VersionMigrating {
public:
    VersionMigrator_1_to_2(UserDefaultsRef defaults, UserDefaultsRef sharedDefaults);
    void migrate() override;

private:
    UserDefaultsRef defaults;        // the library suite
    UserDefaultsRef sharedDefaults;  // the host's app-group suite
};

}  // namespace tresk
