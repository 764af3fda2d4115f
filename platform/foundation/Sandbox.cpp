/*
 * Decides where the process keeps its files and which bundle identifier and name it goes by. The
 * directory methods build fixed subpaths below one root, which is either set explicitly or worked
 * out from the environment on first request and then remembered. Root, identifier and name share
 * one record under a single mutex. The code only composes paths; it creates no directories.
 */
#include "platform/foundation/Sandbox.hpp"

#include <cstdlib>
#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

constexpr const char* kDefaultBundleIdentifier = "com.orvanta.host";
constexpr const char* kDefaultBundleName = "Orvanta Host";

// Never destroyed: work still running on other threads while the process exits asks for paths.
struct State {
    std::mutex mutex;
    std::optional<std::filesystem::path> root;
    std::string bundleIdentifier = kDefaultBundleIdentifier;
    std::string bundleName = kDefaultBundleName;
};
State& state() {
    static auto* s = new State;
    return *s;
}

// Forgets the root as well as the names, so the next request reads the environment again.
const testing::ResetHook resetSandbox([] {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.root.reset();
    s.bundleIdentifier = kDefaultBundleIdentifier;
    s.bundleName = kDefaultBundleName;
});

// Tries the sources in order and treats an empty variable like an unset one. OV_SANDBOX is taken
// as the root exactly as given, while the others get the bundle identifier appended: XDG_DATA_HOME
// "/data" with identifier "a.b" gives "/data/a.b".
std::filesystem::path defaultRoot(const std::string& bundleId) {
    if (const char* env = std::getenv("OV_SANDBOX"); env && *env) return env;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / bundleId;
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local" / "share" / bundleId;
    return std::filesystem::temp_directory_path() / bundleId;
}

}  // namespace

std::filesystem::path Sandbox::root() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    // The computed root is kept, so later changes to the environment have no effect until a reset.
    if (!s.root) s.root = defaultRoot(s.bundleIdentifier);
    return *s.root;
}

void Sandbox::setRoot(std::filesystem::path root) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.root = std::move(root);
}

// A default root contains the identifier, so set it before the first call that needs a path; a
// root already stored does not move.
void Sandbox::setBundleIdentifier(std::string identifier) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.bundleIdentifier = std::move(identifier);
}

std::string Sandbox::bundleIdentifier() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.bundleIdentifier;
}

void Sandbox::setBundleName(std::string name) {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    s.bundleName = std::move(name);
}

std::string Sandbox::bundleName() {
    auto& s = state();
    std::lock_guard lock(s.mutex);
    return s.bundleName;
}

// root() takes the mutex and releases it before returning, so these methods must not be called
// with that mutex held.
std::filesystem::path Sandbox::appContainer() { return root() / "App"; }
std::filesystem::path Sandbox::applicationSupport() { return appContainer() / "Library" / "Application Support"; }
std::filesystem::path Sandbox::preferences() { return appContainer() / "Library" / "Preferences"; }
std::filesystem::path Sandbox::documents() { return appContainer() / "Documents"; }
std::filesystem::path Sandbox::caches() { return appContainer() / "Library" / "Caches"; }
std::filesystem::path Sandbox::temporary() { return appContainer() / "tmp"; }
std::filesystem::path Sandbox::appGroupsRoot() { return root() / "AppGroups"; }
std::filesystem::path Sandbox::device() { return root() / "Device"; }

}  // namespace platform::foundation
