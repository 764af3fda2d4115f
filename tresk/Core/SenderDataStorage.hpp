#pragma once
// The store a collector reads and its sender deletes from: both faces of one data repository.
#include <memory>

#include "tresk/DB/Protocols/EventStorage.hpp"
#include "tresk/DB/Protocols/RequestInfoStorage.hpp"

namespace tresk {

struct SenderDataStorage {
    std::shared_ptr<EventStorage> events;
    std::shared_ptr<RequestInfoStorage> requestInfos;

    /// Both faces of one object (the data repository), sharing its ownership.
    template <typename Repository>
    static SenderDataStorage of(const std::shared_ptr<Repository>& repository) {
        return SenderDataStorage{repository, repository};
    }
};

}  // namespace tresk
