#pragma once
// Where the simulated device keeps its files. One root, laid out as a device would be:
//   <root>/App/         the app container (removing it is a reinstall)
//   <root>/AppGroups/<id>/  app-group containers
//   <root>/Device/      what outlives the app (keychain store, shared pasteboard)
// The root is OV_SANDBOX when set, else a per-user data folder named after the bundle id.
#include <filesystem>
#include <optional>
#include <string>

namespace platform::foundation {

class Sandbox {
public:
    static std::filesystem::path root();
    /// Points the device at another root (tests, the demo's --sandbox).
    static void setRoot(std::filesystem::path root);
    /// The bundle identifier the default root is named after.
    static void setBundleIdentifier(std::string identifier);
    static std::string bundleIdentifier();
    /// The main bundle's display name (what another app is told the sender is called).
    static void setBundleName(std::string name);
    static std::string bundleName();

    static std::filesystem::path appContainer();
    static std::filesystem::path applicationSupport();
    static std::filesystem::path preferences();
    static std::filesystem::path documents();
    static std::filesystem::path caches();
    static std::filesystem::path temporary();
    static std::filesystem::path appGroupsRoot();
    static std::filesystem::path device();
};

}  // namespace platform::foundation
