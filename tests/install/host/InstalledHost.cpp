// A host app that links both libraries from an installed package: it plays the operating
// system on the platform layer, starts the analytics library, logs events, hands a link over
// to another app, and goes to the background. It asks for uploads until its standard input
// closes (the test has seen what it needs at the collector).
//
//   installed_host --sandbox DIR --events-url URL --settings-url URL
//
// Lines on standard output: "session ID", "opened URL in BUNDLE" (as the device saw the
// hand-over), "platform images N" (how many copies of libplatform the process maps).
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include "links/Source/OrvantaLinks.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/ReachabilitySource.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"
#include "tresk/OVTresk.hpp"

namespace {

using platform::foundation::Dictionary;
using platform::foundation::Value;

void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

/// The distinct files named libplatform that the process maps: one when both libraries share it.
std::size_t platformImages() {
    std::ifstream maps("/proc/self/maps");
    std::set<std::string> files;
    for (std::string line; std::getline(maps, line);) {
        const auto slash = line.find('/');
        if (slash != std::string::npos && line.find("libplatform.so", slash) != std::string::npos) files.insert(line.substr(slash));
    }
    return files.size();
}

void runHost(const std::map<std::string, std::string>& arguments, const std::atomic<bool>& inputClosed) {
    using platform::uikit::ApplicationURLOpening;
    using tresk::OVAnalytics;
    auto network = std::make_shared<platform::network::FakeReachabilitySource>();
    network->setFlags(platform::network::reachability::kReachable);
    platform::network::ReachabilitySource::install(network);

    // The device: the receiving app is installed; the host watches what the device opens.
    const auto receiver = links::OVLMediaTransporter::orvantaURL();
    ApplicationURLOpening::installApp({std::string(links::OVLOrvantaBundleID), {receiver->scheme()}});
    ApplicationURLOpening::setLaunchHandler([](const platform::uikit::OpenedURL& opened) {
        say("opened " + opened.url.absoluteString() + " in " + opened.bundleIdentifier);
    });

    OVAnalytics::configSetAppName("installed-host");
    OVAnalytics::configSetAnalyticsURL(*platform::foundation::URL::fromString(arguments.at("--events-url")));
    OVAnalytics::configSetSettingsURL(*platform::foundation::URL::fromString(arguments.at("--settings-url")));
    platform::uikit::ApplicationDriver::finishLaunching();
    OVAnalytics::start();
    for (int n = 1; n <= 5; ++n) OVAnalytics::logEvent("installed_host_event", Dictionary{{"n", Value(n)}});
    for (int i = 0; i < 500 && OVAnalytics::sessionID().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    say("session " + OVAnalytics::sessionID());

    // OrvantaLinks opens the other app through the application the host drives.
    links::OVLMediaTransporter::openAppURL(receiver, Dictionary{{"from", Value("installed-host")}});
    say("platform images " + std::to_string(platformImages()));

    // The analytics library sees the lifecycle of that same application.
    platform::uikit::ApplicationDriver::moveToBackground();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!inputClosed && std::chrono::steady_clock::now() < deadline) {
        OVAnalytics::forceFlush();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    platform::uikit::ApplicationDriver::terminate();
    platform::dispatch::DispatchQueue::main()->sync([] {});
    platform::foundation::UserDefaults::flushAll();
}

}  // namespace

int main(int argc, char** argv) {
    std::map<std::string, std::string> arguments;
    for (int i = 1; i + 1 < argc; i += 2) arguments[argv[i]] = argv[i + 1];
    for (const char* required : {"--sandbox", "--events-url", "--settings-url"}) {
        if (!arguments.count(required)) {
            std::fprintf(stderr, "usage: installed_host --sandbox DIR --events-url URL --settings-url URL\n");
            return 2;
        }
    }
    platform::foundation::Sandbox::setRoot(arguments.at("--sandbox"));

    std::atomic<bool> inputClosed{false};
    std::thread input([&] {
        for (std::string line; std::getline(std::cin, line);) {
        }
        inputClosed = true;
    });
    input.detach();
    // The host's own thread plays the app; the main thread serves the main loop, as in an app.
    std::thread host([&] {
        runHost(arguments, inputClosed);
        platform::dispatch::MainLoop::stop();
    });
    platform::dispatch::MainLoop::run();
    host.join();
    // Ends as the system ends an app after will-terminate: at once, with the libraries' queues
    // still alive.
    std::fflush(nullptr);
    std::_Exit(0);
}
