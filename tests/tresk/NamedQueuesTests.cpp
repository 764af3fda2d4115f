#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/TimeZone.hpp"
#include "platform/network/URLSession.hpp"
#include "platform/telephony/TelephonyDriver.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "platform/uikit/UIScreen.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/NetworkSession.hpp"
#include "tresk/Main/AnalyticsSenders/BackgroundTaskRunning.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/DeviceInfo.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"
#include "tresk/Main/NetworkStatusMonitor.hpp"

namespace {

// Runs `body` in a forked child and returns how it ended: its exit code, -1 when it was killed
// by a signal, or -2 when it had not ended after `limit` (it is then killed).
int exitOfChild(const std::function<void()>& body, std::chrono::seconds limit) {
    pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::_exit(99);  // body is expected to end the process itself
    }
    auto deadline = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return -2;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The library's queues live through process exit: a block still running on one of them (here it
// waits for the main thread, whose loop has already ended) must not hold up exit.
TEST(NamedQueuesTest, ExitIsNotHeldUpByWorkStillRunningOnTheLibraryQueues) {
    int result = exitOfChild(
        [] {
            platform::dispatch::DispatchSemaphore running;
            for (const auto& queue : {tresk::NamedQueues::analytics(), tresk::NamedQueues::revenueTracking()}) {
                queue->async([&running] {
                    running.signal();
                    platform::dispatch::DispatchQueue::main()->sync([] {});
                });
                running.wait();
            }
            std::exit(0);
        },
        std::chrono::seconds(20));
    EXPECT_EQ(result, 0);
}

// Work still running on a library queue while the process exits keeps reading the simulated
// device's identity and paths and reaching the process-wide objects: they outlive the static
// destructors too.
TEST(NamedQueuesTest, WorkRunningThroughExitStillReachesTheProcessWideObjects) {
    int result = exitOfChild(
        [] {
            platform::dispatch::DispatchSemaphore running;
            tresk::DependencyResolver::shared().registerComponent<int>(std::make_shared<int>(1));
            tresk::NamedQueues::analytics()->async([&running] {
                running.signal();
                for (;;) {
                    auto folder = platform::foundation::Sandbox::preferences() / platform::foundation::Sandbox::bundleIdentifier();
                    if (folder.empty() || platform::foundation::Sandbox::bundleName().empty()) std::abort();
                    platform::foundation::NotificationCenter::defaultCenter()->post("exit-probe");
                    if (!tresk::DeviceInfo::shared() || !tresk::PlatformUserDefaults::ovanalytics() ||
                        !tresk::NetworkStatusMonitor::shared() || !tresk::NetworkSession::shared() ||
                        !tresk::BackgroundTaskRunning::trivial() || !platform::network::URLSession::shared() ||
                        !tresk::DependencyResolver::shared().resolve<int>())
                        std::abort();
                }
            });
            running.wait();
            std::exit(0);
        },
        std::chrono::seconds(20));
    EXPECT_EQ(result, 0);
}

// The same holds for the simulated device's facts the library reads from its queues; each is read
// on its own, in a child of its own, so that each one's fault shows.
TEST(NamedQueuesTest, WorkRunningThroughExitStillReadsTheDeviceFacts) {
    const std::string version = "17.4.1 (a build name too long to be kept inline)";
    const auto storeURL = *platform::foundation::URL::fromString("itms-apps://app/1");
    struct Case {
        const char* name;
        std::function<bool()> read;  // false: the fact was lost
    };
    const Case cases[] = {
        {"bundle", [] { return platform::foundation::Bundle::main().bundleIdentifier().has_value(); }},
        {"locale",
         [] {
             return platform::foundation::Locale::current().identifier() == "de_DE" &&
                    !platform::foundation::Locale::preferredLanguages().empty();
         }},
        {"device", [&] { return platform::uikit::UIDevice::current().systemVersion() == version; }},
        {"screen", [] { return platform::uikit::UIScreen::main().scale() > 0; }},
        {"time zone", [] { return platform::foundation::TimeZone::current().identifier() == "Europe/Berlin"; }},
        {"installed apps", [&] { return platform::uikit::ApplicationURLOpening::canOpenURL(storeURL); }},
        {"modem",
         [] {
             auto modem = platform::telephony::TelephonyDriver::modem();
             return modem.radioAccessTechnologies && modem.radioAccessTechnologies->size() == 1;
         }},
    };
    for (const auto& c : cases) {
        int result = exitOfChild(
            [&] {
                ::setenv("TZ", "/usr/share/zoneinfo/Europe/Berlin", 1);
                platform::foundation::Locale::setCurrent("de_DE");
                platform::uikit::UIDevice::current().setSystemVersion(version);
                platform::telephony::TelephonyDriver::Modem modem;
                modem.radioAccessTechnologies = std::map<std::string, std::string>{{"0000000100000001", "CTRadioAccessTechnologyLTE"}};
                platform::telephony::TelephonyDriver::setModem(modem);
                platform::dispatch::DispatchSemaphore running;
                tresk::NamedQueues::analytics()->async([&running, &c] {
                    running.signal();
                    for (;;)
                        if (!c.read()) std::abort();
                });
                running.wait();
                std::exit(0);
            },
            std::chrono::seconds(20));
        EXPECT_EQ(result, 0) << c.name;
    }
}
