#pragma once
// One step of stored-data migration between library versions.

namespace tresk {

class VersionMigrating {
public:
    virtual ~VersionMigrating() = default;
    /// Thread: the configuring caller's. Callback: none. Overlap: no (one step after another, in order).
    virtual void migrate() = 0;
};

}  // namespace tresk
