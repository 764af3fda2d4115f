#pragma once
// The library's file database with its three entity types registered, as the repository's
// factory builds it, for suites that drive the store directly.
#include <memory>

#include "tresk/DB/ConcreteTypeStorage.hpp"
#include "tresk/DB/FileDatabase.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/EventHeader.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"
#include "tresk/DB/StorageFileManager.hpp"

namespace ovtest {

inline std::shared_ptr<tresk::FileDatabase> makeFileDatabase() {
    auto database = std::make_shared<tresk::FileDatabase>(std::make_shared<tresk::StorageFileManager>());
    database->registerStorage(std::make_shared<tresk::ConcreteTypeStorage<tresk::Event>>());
    database->registerStorage(std::make_shared<tresk::ConcreteTypeStorage<tresk::EventHeader>>());
    database->registerStorage(std::make_shared<tresk::ConcreteTypeStorage<tresk::RequestInfo>>());
    return database;
}

}  // namespace ovtest
