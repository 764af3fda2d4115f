/*
 * Answers which app, if any, handles a URL, using one process-wide device record: the installed
 * apps, the openings so far and the launch handler. Both openURL forms go through open(), which
 * finds the app and logs the opening under gMutex, then runs the launch handler after unlocking.
 * The system version isn't part of that record: it is read from and written to UIDevice as text.
 */
#include "platform/uikit/ApplicationURLOpening.hpp"

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <strings.h>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/testing/PlatformReset.hpp"
#include "platform/uikit/UIDevice.hpp"

namespace platform::uikit {
namespace {

struct Device {
    std::vector<InstalledApp> apps{
        InstalledApp{std::string(ApplicationURLOpening::kStoreBundleIdentifier), {std::string(ApplicationURLOpening::kStoreScheme)}}};
    std::vector<OpenedURL> opened;
    ApplicationURLOpening::LaunchHandler launch;
};

// Guards everything in device(). It isn't recursive, so the launch handler, which may call this
// class again, must not run while it is held.
std::mutex gMutex;
// Never destroyed: work on other threads may still reach it while the process exits.
Device& device() {
    static auto* d = new Device;
    return *d;
}

const testing::ResetHook resetDevice([] {
    Device previous;  // released after the unlock
    std::lock_guard lock(gMutex);
    previous = std::exchange(device(), Device{});
});

// The app that handles the URL's scheme (caller holds gMutex).
const InstalledApp* handler(const foundation::URL& url) {
    // A URL without a scheme matches no app, even one installed with an empty scheme string.
    if (url.scheme().empty()) return nullptr;
    // Searched in install order: when two apps share a scheme, the one installed earlier wins. The
    // returned pointer goes into the vector, so it is good only until the lock is released.
    for (const auto& app : device().apps)
        for (const auto& scheme : app.schemes)
            if (::strcasecmp(scheme.c_str(), url.scheme().c_str()) == 0) return &app;
    return nullptr;
}

bool open(const foundation::URL& url, bool withOptions) {
    std::optional<OpenedURL> opened;
    ApplicationURLOpening::LaunchHandler launch;
    {
        std::lock_guard lock(gMutex);
        if (auto app = handler(url)) {
            // A full copy, so that nothing points into the device record once the lock is gone.
            opened = OpenedURL{url, app->bundleIdentifier, withOptions};
            device().opened.push_back(*opened);
            launch = device().launch;
        }
    }
    if (opened && launch) launch(*opened);
    return opened.has_value();
}

}  // namespace

bool ApplicationURLOpening::canOpenURL(const foundation::URL& url) {
    std::lock_guard lock(gMutex);
    return handler(url) != nullptr;
}

void ApplicationURLOpening::openURL(const foundation::URL& url, const foundation::Dictionary&,
                                    std::function<void(bool)> completion) {
    bool success = open(url, true);
    // Queued even when no app took the URL, with false, and only after the launch handler has
    // returned.
    if (completion) dispatch::DispatchQueue::main()->async([completion = std::move(completion), success] { completion(success); });
}

bool ApplicationURLOpening::openURL(const foundation::URL& url) { return open(url, false); }

OperatingSystemVersion ApplicationURLOpening::systemVersion() {
    // The device's one setting, "major.minor[.patch]"; a part that is missing counts as 0.
    const std::string text = UIDevice::current().systemVersion();
    long parts[3] = {0, 0, 0};
    const char* cursor = text.c_str();
    // "10.3" gives 10, stops at the dot, then gives 3 and ends: {10, 3, 0}. Text with no leading
    // number leaves its part at 0 and stops the loop.
    for (long& part : parts) {
        char* end = nullptr;
        part = std::strtol(cursor, &end, 10);
        if (end == cursor || *end != '.') break;
        cursor = end + 1;
    }
    return {parts[0], parts[1], parts[2]};
}

bool ApplicationURLOpening::isOperatingSystemAtLeastVersion(const OperatingSystemVersion& version) {
    auto current = systemVersion();
    // The first part that differs decides: 10.0.0 against 9.3.5 is true on 10 > 9, whatever the
    // minor parts say.
    if (current.majorVersion != version.majorVersion) return current.majorVersion > version.majorVersion;
    if (current.minorVersion != version.minorVersion) return current.minorVersion > version.minorVersion;
    return current.patchVersion >= version.patchVersion;
}

void ApplicationURLOpening::installApp(InstalledApp app) {
    std::lock_guard lock(gMutex);
    // Installing an identifier again replaces the earlier entry and moves it to the end of the
    // search order.
    std::erase_if(device().apps, [&](const InstalledApp& a) { return a.bundleIdentifier == app.bundleIdentifier; });
    device().apps.push_back(std::move(app));
}

void ApplicationURLOpening::removeApp(std::string_view bundleIdentifier) {
    std::lock_guard lock(gMutex);
    std::erase_if(device().apps, [&](const InstalledApp& a) { return a.bundleIdentifier == bundleIdentifier; });
}

std::vector<InstalledApp> ApplicationURLOpening::installedApps() {
    std::lock_guard lock(gMutex);
    return device().apps;
}

void ApplicationURLOpening::setSystemVersion(OperatingSystemVersion version) {
    std::string text = std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion);
    // {10, 3, 0} is written as "10.3" and {10, 3, 1} as "10.3.1"; systemVersion reads both back
    // unchanged.
    if (version.patchVersion != 0) text += "." + std::to_string(version.patchVersion);
    UIDevice::current().setSystemVersion(std::move(text));
}

std::vector<OpenedURL> ApplicationURLOpening::openedURLs() {
    std::lock_guard lock(gMutex);
    return device().opened;
}

void ApplicationURLOpening::setLaunchHandler(LaunchHandler handler) {
    LaunchHandler previous;  // released after the unlock: its captures are the caller's
    std::lock_guard lock(gMutex);
    previous = std::exchange(device().launch, std::move(handler));
}

}  // namespace platform::uikit
