#pragma once
// A product of the simulated store, with a title and description made from its identifier.
#include <string>

#include "platform/store/StoreDriver.hpp"

namespace ovtest {

inline platform::store::StoreDriver::ProductEntry storeEntry(std::string id, const char* price,
                                                             platform::store::ProductType type = platform::store::ProductType::nonConsumable()) {
    platform::store::StoreDriver::ProductEntry e;
    e.identifier = std::move(id);
    e.title = "Title of " + e.identifier;
    e.description = "About " + e.identifier;
    e.price = *platform::foundation::Decimal::fromString(price);
    e.type = std::move(type);
    return e;
}

}  // namespace ovtest
