// A host app that links both libraries from an installed package: it plays the operating
// system on the platform layer, starts the analytics library, logs events, hands a link over
// to another app, makes a request that meets a 401 challenge (its own interception delegate
// answers it later from another thread), reports a response served from its own cache, and goes
// to the background. It asks for uploads until its standard input closes (the test has seen
// what it needs at the collector).
//
//   installed_host --sandbox DIR --events-url URL --settings-url URL --reports-url URL --vault-url URL
//
// Lines on standard output: "session ID", "opened URL in BUNDLE" (as the device saw the
// hand-over), "platform images N" (how many copies of libplatform the process maps), "vault
// STATUS BODY" (the challenged request's end, as the host's session saw it).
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
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/ReachabilitySource.hpp"
#include "platform/network/URLCredential.hpp"
#include "platform/network/URLSession.hpp"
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

/// Takes every challenge and answers it later, from a thread of its own, with the vault's login.
class VaultKeeper final : public tresk::CustomHTTPProtocolDelegate {
public:
    bool customHTTPProtocolCanAuthenticateAgainstProtectionSpace(tresk::CustomHTTPProtocol&,
                                                                 const platform::network::URLProtectionSpace&) override {
        return true;
    }
    bool customHTTPProtocolDidReceiveAuthenticationChallenge(
        tresk::CustomHTTPProtocol& protocol, const platform::network::URLAuthenticationChallengeRef& challenge) override {
        // The load waits for the answer, so the protocol outlives the thread's use of it.
        std::thread([&protocol, challenge] {
            protocol.resolveAuthenticationChallenge(challenge, platform::network::URLCredential("keeper", "s3cret"));
        }).detach();
        return true;
    }
};

/// One request through the shared session, which the interception takes over.
std::string fetch(const std::string& url) {
    platform::dispatch::DispatchSemaphore done;
    std::string outcome = "no answer";
    auto task = platform::network::URLSession::shared()->dataTaskWith(
        platform::network::URLRequest(*platform::foundation::URL::fromString(url)),
        [&](std::optional<platform::foundation::Data> data, platform::network::URLResponseRef response,
            std::optional<platform::foundation::Error> error) {
            auto http = platform::network::HTTPURLResponse::cast(response);
            outcome = error ? "failed " + std::to_string(error->code)
                            : std::to_string(http ? http->statusCode() : 0) + " " +
                                  (data ? std::string(data->begin(), data->end()) : std::string());
            done.signal();
        });
    task->resume();
    done.wait(30.0);
    return outcome;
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
    OVAnalytics::configSetHTTPReporterURL(*platform::foundation::URL::fromString(arguments.at("--reports-url")));
    platform::uikit::ApplicationDriver::finishLaunching();
    OVAnalytics::start();
    OVAnalytics::configSetHTTPReportEnabled(true);  // the library registers its interception
    tresk::CustomHTTPProtocol::start();            // registering it again changes nothing
    tresk::CustomHTTPProtocol::setDelegate(std::make_shared<VaultKeeper>());
    for (int n = 1; n <= 5; ++n) OVAnalytics::logEvent("installed_host_event", Dictionary{{"n", Value(n)}});
    for (int i = 0; i < 500 && OVAnalytics::sessionID().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    say("session " + OVAnalytics::sessionID());

    // OrvantaLinks opens the other app through the application the host drives.
    links::OVLMediaTransporter::openAppURL(receiver, Dictionary{{"from", Value("installed-host")}});
    say("platform images " + std::to_string(platformImages()));

    say("vault " + fetch(arguments.at("--vault-url")));
    tresk::CustomHTTPProtocol::cacheRequestDidFinish(
        platform::network::URLRequest(*platform::foundation::URL::fromString(arguments.at("--vault-url") + "/cached")), 4096);

    // The analytics library sees the lifecycle of that same application.
    platform::uikit::ApplicationDriver::moveToBackground();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!inputClosed && std::chrono::steady_clock::now() < deadline) {
        OVAnalytics::forceFlush();
        OVAnalytics::flushNetworkMonitoring();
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
    for (const char* required : {"--sandbox", "--events-url", "--settings-url", "--reports-url", "--vault-url"}) {
        if (!arguments.count(required)) {
            std::fprintf(stderr, "usage: installed_host --sandbox DIR --events-url URL --settings-url URL --reports-url URL "
                                 "--vault-url URL\n");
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
