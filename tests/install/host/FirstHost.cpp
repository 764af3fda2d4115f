#include <iostream>
#include <string>
#include <thread>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "tresk/OVTresk.hpp"

int main(int argc, char** argv) {
    using tresk::OVAnalytics;
    using platform::foundation::Dictionary, platform::foundation::Value;
    // main() runs on the app's main thread: configure, start and log from here.
    OVAnalytics::configSetAppName("first-host");
    OVAnalytics::configSetAnalyticsURL(*platform::foundation::URL::fromString(argc > 1 ? argv[1] : "http://127.0.0.1:8080/events"));
    platform::uikit::ApplicationDriver::finishLaunching();  // the system has launched the app
    OVAnalytics::start();
    OVAnalytics::logEvent("first_host_ready", Dictionary{{"attempt", Value(1)}});
    OVAnalytics::forceFlush();  // upload now, not at the next send tick
    // The user quits with Enter (or when input ends); the system ends the app on the main thread.
    std::thread([] {
        std::string line;
        std::getline(std::cin, line);
        platform::dispatch::DispatchQueue::main()->async([] {
            platform::uikit::ApplicationDriver::terminate();  // what was logged stays stored
            platform::dispatch::MainLoop::stop();
        });
    }).detach();
    platform::dispatch::MainLoop::run();  // serves the main queue until stopped
    std::_Exit(0);  // as the system ends an app it has terminated: at once
}
