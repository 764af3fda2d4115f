// A host app for the crash tests: it starts the analytics library over a sandbox, logs events
// steadily, each carrying its launch and a running number, and now and then makes what it
// logged durable and tells the parent up to which number. The parent kills it at random moments
// and relaunches it over the same sandbox; a last launch only uploads what is waiting.
//
//   logging_host --sandbox DIR --events-url URL --settings-url URL --signing-key KEY:ID
//                --report-fd FD --launch L [--interval-ms N] [--durable-every K] [--events N]
//                [--journal-fault-file PATH] [--terminate-at-once]
//   logging_host ... --upload-all [--upload-timeout-s N]
//
// Lines on the report descriptor: "started", "durable L N", "not-durable L N" (the store could
// not write them yet), "remaining N" (after --upload-all). With --events N the host stops after N
// events, makes them durable and terminates cleanly; without it, it logs until it is killed.
// With --terminate-at-once it makes nothing durable itself: after the last event it goes to the
// background and terminates on the main thread and ends the process at once, as a system does.
// While the file --journal-fault-file names exists, every write to the store's journals fails
// as on a full disk. The library's log lines go to stderr.
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/ReachabilitySource.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "support/DurablePoint.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Core/Logger/DebugMessageLogger.hpp"
#include "tresk/Core/Logger/MessageLogger.hpp"
#include "tresk/DB/DataRepository.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"

namespace {

using platform::foundation::Dictionary;
using platform::foundation::Value;

struct Arguments {
    std::map<std::string, std::string> values;
    bool uploadAll = false;

    std::string text(const std::string& name) const {
        auto it = values.find(name);
        return it == values.end() ? std::string() : it->second;
    }
    long number(const std::string& name, long fallback) const {
        auto it = values.find(name);
        return it == values.end() ? fallback : std::strtol(it->second.c_str(), nullptr, 10);
    }
};

std::optional<Arguments> parse(int argc, char** argv) {
    Arguments arguments;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--upload-all") {
            arguments.uploadAll = true;
        } else if (arg == "--terminate-at-once") {
            arguments.values[arg] = "1";
        } else if (arg.rfind("--", 0) == 0 && i + 1 < argc) {
            arguments.values[arg] = argv[++i];
        } else {
            return std::nullopt;
        }
    }
    for (const char* required : {"--sandbox", "--events-url", "--settings-url", "--signing-key", "--report-fd"}) {
        if (arguments.text(required).empty()) return std::nullopt;
    }
    return arguments;
}

/// Writes one line to the parent; a write is atomic for lines this short.
void report(int fd, const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
}

/// Returns once every event logged so far is stored where a kill cannot take it: logged
/// events reach the store on the analytics queue, which the durable point runs behind. False
/// when the store could not write them yet.
bool makeLoggedEventsDurable(tresk::OVAnalytics& analytics) {
    return ovtest::makeStoredEventsDurable(tresk::OVAnalyticsInternals::dataRepository(analytics));
}

/// The library's log, for the parent to read in the host's log file.
class StandardErrorLogger final : public tresk::MessageLogger {
public:
    void log(std::string_view message, tresk::MessageLoggingLevel) override {
        std::fprintf(stderr, "tresk: %.*s\n", static_cast<int>(message.size()), message.data());
    }
    void logDebugPrint(const std::vector<platform::foundation::Value>&) override {}
    std::string description() const override { return "stderr"; }
};

/// Journal writes fail with "no space left" while `switchFile` exists.
void installJournalFault(const std::string& switchFile) {
    using platform::foundation::FileManager;
    FileManager::setFaultInjector([switchFile](FileManager::Operation op, const std::filesystem::path& path)
                                      -> std::optional<platform::foundation::Error> {
        if (op != FileManager::Operation::Write || path.filename().string().find(".journal.") == std::string::npos)
            return std::nullopt;
        std::error_code ec;
        if (!std::filesystem::exists(switchFile, ec)) return std::nullopt;
        return platform::foundation::Error::make(platform::foundation::kPOSIXErrorDomain, ENOSPC,
                                                 "cannot write " + path.string() + ": No space left on device");
    });
}

std::int64_t pendingEvents(tresk::OVAnalytics& analytics) {
    std::int64_t count = 0;
    auto repository = tresk::OVAnalyticsInternals::dataRepository(analytics);
    tresk::NamedQueues::analytics()->sync([&] { count = repository->countOfEvents(); });
    return count;
}

std::shared_ptr<tresk::OVAnalytics> startAnalytics(const Arguments& arguments) {
    platform::foundation::Bundle::main().setInfoValue("CFBundleShortVersionString", Value("1.0"));
    auto network = std::make_shared<platform::network::FakeReachabilitySource>();
    network->setFlags(platform::network::reachability::kReachable);
    platform::network::ReachabilitySource::install(network);

    auto analytics = tresk::OVAnalytics::shared();
    analytics->configSetAppName("logging-host");
    analytics->configSetSigningKey(arguments.text("--signing-key"));
    analytics->configSetAnalyticsURL(*platform::foundation::URL::fromString(arguments.text("--events-url")));
    tresk::OVAnalytics::configSetSettingsURL(*platform::foundation::URL::fromString(arguments.text("--settings-url")));
    // Uploads within the test's time: a send tick every second.
    analytics->configSetTimeInterval(1);
    platform::uikit::ApplicationDriver::finishLaunching();
    // After the facade chose its console sink, before the store loads.
    tresk::DebugMessageLogger::shared().setLogger(std::make_shared<StandardErrorLogger>());
    analytics->start();
    tresk::NamedQueues::analytics()->sync([] {});
    return analytics;
}

void logSteadily(tresk::OVAnalytics& analytics, const Arguments& arguments, int fd) {
    const long launch = arguments.number("--launch", 0);
    const auto interval = std::chrono::milliseconds(arguments.number("--interval-ms", 5));
    const long durableEvery = std::max(1L, arguments.number("--durable-every", 10));
    const long events = arguments.number("--events", -1);
    for (long n = 1; events < 0 || n <= events; ++n) {
        analytics.logEvent("logging_host_tick", Dictionary{{"launch", Value(launch)},
                                                           {"n", Value(n)},
                                                           {"id", Value(std::to_string(launch) + "-" + std::to_string(n))}});
        if (arguments.values.count("--terminate-at-once")) continue;
        if (n % durableEvery == 0 || n == events) {
            const bool durable = makeLoggedEventsDurable(analytics);
            report(fd, (durable ? "durable " : "not-durable ") + std::to_string(launch) + " " + std::to_string(n));
        }
        std::this_thread::sleep_for(interval);
    }
}

/// Asks for uploads until nothing waits, or until nothing moved for the timeout.
void uploadAll(tresk::OVAnalytics& analytics, const Arguments& arguments, int fd) {
    const auto patience = std::chrono::seconds(arguments.number("--upload-timeout-s", 20));
    auto lastProgress = std::chrono::steady_clock::now();
    std::int64_t pending = pendingEvents(analytics);
    while (pending > 0 && std::chrono::steady_clock::now() - lastProgress < patience) {
        auto sender = tresk::OVAnalyticsInternals::eventsSender(analytics);
        if (sender && !sender->isSending()) tresk::OVAnalytics::forceFlush();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::int64_t now = pendingEvents(analytics);
        if (now < pending) lastProgress = std::chrono::steady_clock::now();
        pending = now;
    }
    report(fd, "remaining " + std::to_string(pending));
}

}  // namespace

int main(int argc, char** argv) {
    auto arguments = parse(argc, argv);
    if (!arguments) {
        std::fprintf(stderr, "usage: see the head of LoggingHost.cpp\n");
        return 2;
    }
    platform::foundation::Sandbox::setRoot(arguments->text("--sandbox"));
    const int fd = static_cast<int>(arguments->number("--report-fd", -1));
    if (!arguments->text("--journal-fault-file").empty()) installJournalFault(arguments->text("--journal-fault-file"));

    // The host's own thread plays the app; the main thread serves the main loop, as in an app.
    std::thread host([&] {
        auto analytics = startAnalytics(*arguments);
        report(fd, "started");
        if (arguments->uploadAll) {
            uploadAll(*analytics, *arguments, fd);
        } else {
            logSteadily(*analytics, *arguments, fd);
        }
        if (arguments->values.count("--terminate-at-once")) {
            platform::dispatch::DispatchQueue::main()->sync([] {
                platform::uikit::ApplicationDriver::moveToBackground();
                platform::uikit::ApplicationDriver::terminate();
            });
            std::fflush(nullptr);
            std::_Exit(0);
        }
        platform::uikit::ApplicationDriver::moveToBackground();
        platform::uikit::ApplicationDriver::terminate();
        platform::dispatch::DispatchQueue::main()->sync([] {});
        tresk::NamedQueues::analytics()->sync([] {});
        platform::foundation::UserDefaults::flushAll();
        platform::dispatch::MainLoop::stop();
    });
    platform::dispatch::MainLoop::run();
    host.join();
    // Ends as the system ends an app after will-terminate: at once, with the library's queues
    // and transfers still alive, so no static destructor races them.
    std::fflush(nullptr);
    std::_Exit(0);
}
