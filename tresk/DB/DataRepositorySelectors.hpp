#pragma once
// The repository as the object runtime sees it: an object of the runtime class "DataRepository"
// that answers its lifecycle operations ("willTerminate", "didEnterBackground",
// "willEnterForeground") and its saving ones ("sizesOnDiskInDedicatedDirectory",
// "cleanupFilesInTmpDirectory", "loadFromDisk", "saveToDisk") from the repository behind it.
#include <memory>

#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"
#include "tresk/DB/DataRepository.hpp"

namespace tresk {

class DataRepositorySelectors {
public:
    static platform::objc::Class* runtimeClass();
    static std::shared_ptr<platform::objc::NSObject> bridge(std::shared_ptr<DataRepository> repository);
};

}  // namespace tresk
