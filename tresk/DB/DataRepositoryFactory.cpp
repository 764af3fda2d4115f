/*
 * Builds a DataRepository over a file database that holds events, headers and request reports, and
 * connects it to the default notification center and the analytics queue.
 */
#include "tresk/DB/DataRepositoryFactory.hpp"

#include "tresk/Core/Dispatcher.hpp"
#include "tresk/DB/ConcreteTypeStorage.hpp"
#include "tresk/DB/StorageFileManager.hpp"

namespace tresk {

std::shared_ptr<DataRepository> DataRepositoryFactory::makeDataRepositorySavingBehavior(
    DataRepository::SavingBehavior savingBehavior, bool isInBackground, DataRepository::AppVersionProvider appVersion) {
    auto database = std::make_shared<FileDatabase>(std::make_shared<StorageFileManager>());
    // The three storages are registered before make is called, because make loads the files and at
    // once compares events with headers.
    database->registerStorage(std::make_shared<ConcreteTypeStorage<Event>>());
    database->registerStorage(std::make_shared<ConcreteTypeStorage<EventHeader>>());
    database->registerStorage(std::make_shared<ConcreteTypeStorage<RequestInfo>>());
    return DataRepository::make(std::move(database), platform::foundation::NotificationCenter::defaultCenter(),
                                savingBehavior, isInBackground, std::move(appVersion), NamedQueues::analytics());
}

}  // namespace tresk
