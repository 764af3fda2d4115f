// ovdemo: a small host app that plays a mobile app on the simulated platform.
// Its command line is kept stable so that people and scripts can drive it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <thread>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/device/Sysctl.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/HelperClasses/KeychainHelper.hpp"
#include "tresk/Main/OVSharedGlobals.hpp"

namespace {

struct Options {
    std::map<std::string, std::string> values;
    bool json = false;
};

void usage() {
    std::fprintf(stderr,
                 "usage: ovdemo [--events-url URL] [--reports-url URL] [--settings-url URL] [--sandbox DIR]\n"
                 "              [--events N] [--app-name NAME] [--api-key KEY] [--signing-key KEY:PUBLIC_ID] [--json]\n");
}

bool parse(int argc, char** argv, Options& options) {
    static const char* withValue[] = {"--events-url", "--reports-url", "--settings-url", "--sandbox",
                                      "--events",     "--app-name",    "--api-key",      "--signing-key"};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--json") {
            options.json = true;
            continue;
        }
        bool known = false;
        for (const char* name : withValue) known = known || arg == name;
        if (!known || i + 1 >= argc) return false;
        options.values[arg] = argv[++i];
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    if (auto it = options.values.find("--sandbox"); it != options.values.end())
        platform::foundation::Sandbox::setRoot(it->second);

    tresk::DebugMessageLogger::shared().changeTo(tresk::OVAnalyticsDebugConsoleLoggingType::system);
    int status = 0;
    // The host's scenario runs on a thread of its own; the process's main thread runs the main loop.
    std::thread host([&] {
        tresk::ovsLog("ovdemo: simulated device at " + platform::foundation::Sandbox::root().string(),
                      tresk::MessageLoggingLevel::info);
        // The simulated phone; with --sandbox, a second run is a relaunch and keeps the device id.
        platform::device::Sysctl::setValue("hw.machine", "iPhone13,3");
        platform::foundation::Bundle::main().setInfoValue("CFBundleShortVersionString", std::string("3.4"));
        tresk::OVSharedGlobals device(tresk::PlatformUserDefaults::ovanalytics());
        tresk::ovsLog("ovdemo: " + device.platformString() + " (" + std::to_string(device.dpi()) + " dpi), device id " +
                          device.deviceId() + (device.isNewInstall() ? ", new install" : device.isNewUpdate() ? ", update" : ""),
                      tresk::MessageLoggingLevel::info);
        // The id reaches the keychain on a pool thread; let it land before the process ends.
        for (int i = 0; i < 100 && tresk::KeychainHelper::getDataId("kVQOrvantaDeviceIdKey") != device.deviceId(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        tresk::ovsLog("ovdemo: scenario finished", tresk::MessageLoggingLevel::info);
        platform::dispatch::MainLoop::stop();
    });
    platform::dispatch::MainLoop::run();
    host.join();
    return status;
}
