#pragma once
// The one place a data repository is made: the storage file manager, the file database with
// the "Event", "EventHeader" and "RequestInfo" storages, loaded, observing the default center.
#include <memory>

#include "tresk/DB/DataRepository.hpp"

namespace tresk {

class DataRepositoryFactory {
public:
    static std::shared_ptr<DataRepository> makeDataRepositorySavingBehavior(
        DataRepository::SavingBehavior savingBehavior, bool isInBackground,
        DataRepository::AppVersionProvider appVersion = nullptr);
};

}  // namespace tresk
