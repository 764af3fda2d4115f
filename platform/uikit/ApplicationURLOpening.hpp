#pragma once
// Opening URLs in other apps, and the simulated device that answers: which apps are installed,
// which URL schemes each one handles, the system version, and a record of every opening (store
// pages included - the store app is installed from the start and handles "itms-apps").
// The application object can forward its canOpenURL/openURL to this type.
//
// Calls are synchronous on the caller's thread, except the completion of the modern openURL,
// which arrives on the main queue as the platform delivers it. The driver's launch handler
// runs on the caller's thread, outside every lock.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.hpp"
#include "platform/foundation/Value.hpp"

namespace platform::uikit {

struct InstalledApp {
    std::string bundleIdentifier;
    /// URL schemes the app handles (compared without regard to case).
    std::vector<std::string> schemes;
};

struct OpenedURL {
    foundation::URL url;
    /// The app that was opened.
    std::string bundleIdentifier;
    /// Whether the modern call (with options) opened it.
    bool withOptions = false;
};

struct OperatingSystemVersion {
    long majorVersion = 0;
    long minorVersion = 0;
    long patchVersion = 0;
};

class ApplicationURLOpening {
public:
    /// The bundle identifier and scheme of the store app that every device has.
    static constexpr std::string_view kStoreBundleIdentifier = "device.store";
    static constexpr std::string_view kStoreScheme = "itms-apps";

    /// Whether an installed app handles the URL's scheme.
    static bool canOpenURL(const foundation::URL& url);
    /// Opens the URL in the app that handles it; `completion` (optional) gets whether it did,
    /// on the main queue.
    static void openURL(const foundation::URL& url, const foundation::Dictionary& options,
                        std::function<void(bool)> completion);
    /// The older form, for systems before version 10.
    static bool openURL(const foundation::URL& url);

    /// The device's system version (UIDevice's setting, the only one), part by part.
    static OperatingSystemVersion systemVersion();
    static bool isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version);

    // The driver: what a test or the demo does as the device's owner would.
    static void installApp(InstalledApp app);
    static void removeApp(std::string_view bundleIdentifier);
    static std::vector<InstalledApp> installedApps();
    /// Writes the device's system version, the one UIDevice reports.
    static void setSystemVersion(OperatingSystemVersion version);
    /// Every opening so far, in order.
    static std::vector<OpenedURL> openedURLs();
    /// Called for every opening (the device launching the app with the URL).
    using LaunchHandler = std::function<void(const OpenedURL&)>;
    static void setLaunchHandler(LaunchHandler handler);
};

}  // namespace platform::uikit
