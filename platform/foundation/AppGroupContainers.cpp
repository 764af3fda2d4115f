#include "platform/foundation/AppGroupContainers.hpp"

#include <algorithm>
#include <mutex>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

std::mutex gMutex;
// Never destroyed (held by reference): other threads may still read it while the process exits.
std::vector<std::string>& gEntitled = *new std::vector<std::string>();

const testing::ResetHook resetGroups([] {
    std::lock_guard lock(gMutex);
    gEntitled.clear();
});

}  // namespace

std::optional<URL> AppGroupContainers::containerURLForSecurityApplicationGroupIdentifier(std::string_view groupIdentifier) {
    {
        std::lock_guard lock(gMutex);
        if (std::find(gEntitled.begin(), gEntitled.end(), groupIdentifier) == gEntitled.end()) return std::nullopt;
    }
    // A group name becomes one folder name; anything else could reach outside the groups' root.
    if (!FileManager::isPlainFileName(groupIdentifier)) return std::nullopt;
    auto folder = Sandbox::appGroupsRoot() / std::string(groupIdentifier);
    if (!FileManager::createDirectory(folder)) return std::nullopt;
    return URL::fileURL(folder.string());
}

std::vector<std::string> AppGroupContainers::entitledGroups() {
    std::lock_guard lock(gMutex);
    return gEntitled;
}

void AppGroupContainers::setEntitledGroups(std::vector<std::string> groups) {
    std::lock_guard lock(gMutex);
    gEntitled = std::move(groups);
}

}  // namespace platform::foundation
