#pragma once
// The step to version 2 shared by every stored entity: an object without "createdAt" gets the
// moment it is first loaded as its creation date.
#include "tresk/DB/Protocols/Migration.hpp"

namespace tresk {

struct CreationDateMigration {
    static Migration make();
};

}  // namespace tresk
