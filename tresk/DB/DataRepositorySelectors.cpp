/*
 * Presents a DataRepository to the object runtime as an object whose methods forward to the C++
 * instance. runtimeClass() pairs each method name with a lambda that calls the repository, and
 * bridge() joins that class to one particular repository. Both bridge() and the load-time
 * initializer go through runtimeClass(), so they share a single class whichever runs first.
 */
#include "tresk/DB/DataRepositorySelectors.hpp"

#include <cstdint>
#include <map>
#include <string>

#include "platform/objc/BridgedObject.hpp"
#include "platform/objc/Runtime.hpp"

namespace tresk {

using platform::objc::bridgedMethod;
using Sizes = std::map<std::string, std::int64_t>;

platform::objc::Class* DataRepositorySelectors::runtimeClass() {
    // The function-local static runs defineClass once, on the first call, even if threads race
    // here; later calls return the same pointer.
    static platform::objc::Class* cls = platform::objc::Runtime::defineClass(
        "DataRepository", platform::objc::NSObject::classObject(),
        {
            bridgedMethod<DataRepository, void>("willTerminate", [](DataRepository& r) { r.willTerminate(); }),
            bridgedMethod<DataRepository, void>("didEnterBackground", [](DataRepository& r) { r.didEnterBackground(); }),
            bridgedMethod<DataRepository, void>("willEnterForeground", [](DataRepository& r) { r.willEnterForeground(); }),
            bridgedMethod<DataRepository, Sizes>("sizesOnDiskInDedicatedDirectory",
                                                 [](DataRepository& r) { return r.sizesOnDiskInDedicatedDirectory(); }),
            bridgedMethod<DataRepository, void>("cleanupFilesInTmpDirectory",
                                                [](DataRepository& r) { r.cleanupFilesInTmpDirectory(); }),
            bridgedMethod<DataRepository, void>("loadFromDisk", [](DataRepository& r) { r.loadFromDisk(); }),
            bridgedMethod<DataRepository, void>("saveToDisk", [](DataRepository& r) { r.saveToDisk(); }),
        });
    return cls;
}

std::shared_ptr<platform::objc::NSObject> DataRepositorySelectors::bridge(std::shared_ptr<DataRepository> repository) {
    // The parameter is this call's own share of the repository, so moving it on avoids an extra
    // reference count change.
    return std::make_shared<platform::objc::BridgedObject<DataRepository>>(runtimeClass(), std::move(repository));
}

namespace {
// Registered when the library is loaded, so the class is there before any library call.
[[maybe_unused]] platform::objc::Class* const registeredAtLoad = DataRepositorySelectors::runtimeClass();
}  // namespace

}  // namespace tresk
