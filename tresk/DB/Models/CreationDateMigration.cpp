/*
 * Builds the rewrite step that fills in a missing "createdAt" with the current time; a value
 * already there, even null, is kept.
 */
#include "tresk/DB/Models/CreationDateMigration.hpp"

#include "tresk/DB/Categories/DateFormatting.hpp"

namespace tresk {

Migration CreationDateMigration::make() {
    return Migration::rewrite([](platform::foundation::Dictionary& object) {
        if (object.find("createdAt") == object.end())
            object["createdAt"] = SharedDateFormatter::string(platform::foundation::Date::now());
    });
}

}  // namespace tresk
