#include "platform/foundation/Sandbox.hpp"

#include <cstdlib>
#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

std::mutex gMutex;
std::optional<std::filesystem::path> gRoot;
std::string gBundleIdentifier = "com.orvanta.host";
std::string gBundleName = "Orvanta Host";

const testing::ResetHook resetSandbox([] {
    std::lock_guard lock(gMutex);
    gRoot.reset();
    gBundleIdentifier = "com.orvanta.host";
    gBundleName = "Orvanta Host";
});

std::filesystem::path defaultRoot(const std::string& bundleId) {
    if (const char* env = std::getenv("OV_SANDBOX"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / bundleId;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / bundleId;
    return std::filesystem::temp_directory_path() / bundleId;
}

}  // namespace

std::filesystem::path Sandbox::root() {
    std::lock_guard lock(gMutex);
    if (!gRoot) gRoot = defaultRoot(gBundleIdentifier);
    return *gRoot;
}

void Sandbox::setRoot(std::filesystem::path root) {
    std::lock_guard lock(gMutex);
    gRoot = std::move(root);
}

void Sandbox::setBundleIdentifier(std::string identifier) {
    std::lock_guard lock(gMutex);
    gBundleIdentifier = std::move(identifier);
}

std::string Sandbox::bundleIdentifier() {
    std::lock_guard lock(gMutex);
    return gBundleIdentifier;
}

void Sandbox::setBundleName(std::string name) {
    std::lock_guard lock(gMutex);
    gBundleName = std::move(name);
}

std::string Sandbox::bundleName() {
    std::lock_guard lock(gMutex);
    return gBundleName;
}

std::filesystem::path Sandbox::appContainer() { return root() / "App"; }
std::filesystem::path Sandbox::applicationSupport() { return appContainer() / "Library" / "Application Support"; }
std::filesystem::path Sandbox::preferences() { return appContainer() / "Library" / "Preferences"; }
std::filesystem::path Sandbox::documents() { return appContainer() / "Documents"; }
std::filesystem::path Sandbox::caches() { return appContainer() / "Library" / "Caches"; }
std::filesystem::path Sandbox::temporary() { return appContainer() / "tmp"; }
std::filesystem::path Sandbox::appGroupsRoot() { return root() / "AppGroups"; }
std::filesystem::path Sandbox::device() { return root() / "Device"; }

}  // namespace platform::foundation
