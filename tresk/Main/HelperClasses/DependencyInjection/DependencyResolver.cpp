#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"

#include <cxxabi.h>

#include <cstdlib>

#include "platform/testing/PlatformReset.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"

namespace tresk {
namespace {

const platform::testing::ResetHook resetContainer([] { DependencyResolver::shared().removeAll(); });

}  // namespace

std::string plainTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : type.name();
    std::free(demangled);
    // The key is the interface's own name, without its namespace.
    if (auto pos = name.rfind("::"); pos != std::string::npos) name = name.substr(pos + 2);
    return name;
}

DependencyResolver& DependencyResolver::shared() {
    // Never destroyed: work still running on the library's queues while the process exits
    // builds owners that resolve their components.
    static auto* instance = new DependencyResolver;
    return *instance;
}

void DependencyResolver::removeAll() {
    std::map<std::string, std::any> removed;
    // Taken out under the lock and released after it: a component's destructor may resolve.
    container_.write([&](auto& map) { map.swap(removed); });
}

void DependencyResolver::reportMissing(const std::string& key, bool presentUnderAnotherType) {
    ovsLog(presentUnderAnotherType ? "DependencyResolver: the component registered as " + key + " is of another type"
                                   : "DependencyResolver: no component registered as " + key,
           MessageLoggingLevel::error);
}

}  // namespace tresk
