#pragma once
// One step of stored-data migration between library versions.

namespace tresk {

class VersionMigrating {
public:
    virtual ~VersionMigrating() = default;
    virtual void migrate() = 0;
};

}  // namespace tresk
