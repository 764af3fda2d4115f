// ovdemo: a small host app that plays a mobile app on the simulated platform.
// Its command line is kept stable so that people and scripts can drive it.
//
// Without endpoints it starts the loopback collector, then runs the app twice over one
// simulated device (a launch and a relaunch, each its own process, as on a phone): configure,
// start, log events and attributes, go to the background for longer than the (shortened)
// session timeout and back, terminate. Then it prints what the collector received.
//
// It is a host like any other: it includes only the libraries' public headers and the platform
// (which it drives as the operating system would), and what it prints comes from public calls
// or from the collector.
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/Sysctl.hpp"
#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/URL.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "platform/network/URLSession.hpp"
#include "platform/store/StoreDriver.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/security/Keychain.hpp"
#include "platform/security/SecurityTypes.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIButton.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "support/Collector.hpp"
#include "tresk/OVTresk.hpp"
#include "ConsoleSession.hpp"

#include <httplib.h>

extern char** environ;

namespace {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::uikit::ApplicationDriver;

// Demo configuration: the host app's own values, handed to the library at run time.
constexpr const char* kDemoAppName = "ovdemo";
constexpr const char* kDemoApiKey = "demo-api-key";
constexpr const char* kDemoSigningKey = "demo-signing-secret:demo-public-id";
// The environment variable that tells a launched app process which launch it is.
constexpr const char* kLaunchVariable = "OVDEMO_LAUNCH";

struct Options {
    std::map<std::string, std::string> values;
    bool json = false;

    std::string value(const std::string& name, const std::string& fallback) const {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

void usage() {
    std::fprintf(stderr,
                 "usage: ovdemo [--events-url URL] [--reports-url URL] [--settings-url URL] [--sandbox DIR]\n"
                 "              [--events N] [--app-name NAME] [--api-key KEY] [--signing-key KEY:PUBLIC_ID] [--json]\n"
                 "              [--console | --console-interactive]\n");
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
        if (arg == "--console" || arg == "--console-interactive") {  // the last launch opens the debug console
            options.values[arg] = "on";
            continue;
        }
        bool known = false;
        for (const char* name : withValue) known = known || arg == name;
        if (!known || i + 1 >= argc) return false;
        options.values[arg] = argv[++i];
    }
    if (auto events = options.values.find("--events"); events != options.values.end()) {
        char* end = nullptr;
        long n = std::strtol(events->second.c_str(), &end, 10);
        if (*end || n < 0) return false;
    }
    return true;
}

void say(const std::string& line) { std::printf("ovdemo: %s\n", line.c_str()); std::fflush(stdout); }

// --- One launch of the app ----------------------------------------------------------------------

Dictionary screenView(int i) {
    return Dictionary{{"screen", Value(i % 2 ? "product" : "home")},
                      {"index", Value(i)},
                      {"price", Value(9.99 + i)},
                      {"currency", Value("EUR")},
                      {"promoted", Value(i % 3 == 0)}};
}

/// Lets the main thread run what was handed to it, and what that handed on again.
void drainMain() {
    for (int i = 0; i < 2; ++i) platform::dispatch::DispatchQueue::main()->sync([] {});
}

/// Polls `done` with short sleeps, at most `seconds`: the loopback exchange and the store run
/// in real time.
template <typename Condition>
bool waitUntil(Condition done, double seconds = 5.0) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        drainMain();
    }
    return true;
}

/// "scheme://host:port" of an endpoint URL; empty when it has no host.
std::string baseOf(const std::string& endpoint) {
    auto url = platform::foundation::URL::fromString(endpoint);
    if (!url || !url->host()) return {};
    std::string base = url->scheme() + "://" + *url->host();
    if (url->port()) base += ":" + std::to_string(*url->port());
    return base;
}

/// How many uploads to `path` the embedded collector has recorded, asked over its control API
/// with a client of the demo's own (so that the library's request reporting does not see it);
/// 0 from any other endpoint.
std::size_t uploadsAt(const Options& options, const std::string& path) {
    auto url = platform::foundation::URL::fromString(options.value("--events-url", ""));
    if (!url || !url->host() || !url->port() || url->scheme() != "http") return 0;
    httplib::Client client(*url->host(), static_cast<int>(*url->port()));
    auto answer = client.Get("/__received");
    if (!answer || answer->status != 200) return 0;
    auto records = platform::foundation::JSONSerialization::jsonObject(answer->body);
    if (!records.ok() || !records.value().asArray()) return 0;
    std::size_t count = 0;
    for (const auto& record : *records.value().asArray()) {
        const Value* recorded = record.find("path");
        if (recorded && recorded->stringOr("") == path) ++count;
    }
    return count;
}

/// Asks for uploads to `path` ("/events" or "/requests") until the collector has seen no new
/// one for a while. A flush runs on the library's queue after everything logged before it, so
/// what was logged so far is stored and on its way (bounded, in case the collector stops
/// answering).
void settleUploads(const Options& options, const std::string& path = "/events") {
    std::size_t seen = uploadsAt(options, path);
    int quiet = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (quiet < 8 && std::chrono::steady_clock::now() < deadline) {
        if (path == "/events") {
            tresk::OVAnalytics::forceFlush();
        } else {
            tresk::OVAnalytics::flushNetworkMonitoring();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        drainMain();
        const std::size_t now = uploadsAt(options, path);
        quiet = now == seen ? quiet + 1 : 0;
        seen = now;
    }
}

/// The host app's own request through the shared URL session, to the collector's host: taken
/// over by the library once request reporting is on.
void hostRequest(const Options& options, int launch) {
    const std::string base = baseOf(options.value("--events-url", ""));
    if (base.empty()) return;
    auto url = platform::foundation::URL::fromString(base + "/host/catalog?launch=" + std::to_string(launch));
    platform::dispatch::DispatchSemaphore done;
    long status = 0;
    std::size_t bytes = 0;
    std::string failure;
    auto task = platform::network::URLSession::shared()->dataTaskWith(
        platform::network::URLRequest(url), [&](std::optional<platform::foundation::Data> data,
                                                platform::network::URLResponseRef response,
                                                std::optional<platform::foundation::Error> error) {
            if (auto http = platform::network::HTTPURLResponse::cast(response)) status = http->statusCode();
            if (data) bytes = data->size();
            if (error) failure = error->domain + " " + std::to_string(error->code);
            done.signal();
        });
    task->resume();
    if (!done.wait(15.0)) failure = "no answer";
    say("launch " + std::to_string(launch) + ": the host's own request " + url->path() + " answered " +
        (failure.empty() ? "status " + std::to_string(status) + ", " + std::to_string(bytes) + " bytes" : failure));
}

/// The host's user interface: an app delegate, a window whose root screen holds a "Buy" button.
struct DemoInterface {
    std::shared_ptr<platform::objc::NSObject> delegate;
    std::shared_ptr<platform::objc::NSObject> buyHandler;
    std::shared_ptr<platform::uikit::UIWindow> window;
    std::shared_ptr<platform::uikit::UIViewController> screen;
    std::shared_ptr<platform::uikit::UIButton> buy;
};

/// Installs the app delegate before the library starts, as a host's launch does.
DemoInterface makeInterface() {
    namespace objc = platform::objc;
    DemoInterface ui;
    objc::Class* delegateClass = objc::Runtime::allocateClass("OVDemo.AppDelegate", objc::NSObject::classObject());
    ui.delegate = std::make_shared<objc::NSObject>(delegateClass);
    platform::uikit::UIApplication::shared().setDelegate(ui.delegate);
    objc::Class* handlerClass = objc::Runtime::allocateClass(
        "OVDemo.BuyHandler", objc::NSObject::classObject(),
        {{"buyTapped:", objc::imp<void, objc::id>([](objc::id, objc::id) {}), "v@:@"}});
    ui.buyHandler = std::make_shared<objc::NSObject>(handlerClass);
    return ui;
}

/// Opens the shop screen and taps its button, on the main thread as a user would.
void openShopAndTapBuy(DemoInterface& ui) {
    namespace objc = platform::objc;
    using namespace platform::uikit;
    platform::dispatch::DispatchQueue::main()->sync([&] {
        objc::Class* shopClass = objc::Runtime::lookUpClass("OVDemo.ShopViewController");
        if (!shopClass) shopClass = objc::Runtime::allocateClass("OVDemo.ShopViewController", UIViewController::classObject());
        ui.window = UIWindow::make();
        ui.screen = UIViewController::make(shopClass);
        ui.window->setRootViewController(ui.screen);
        ui.window->makeKeyAndVisible();
        auto root = ui.screen->view();  // loading the view opens the screen
        ui.buy = UIButton::make();
        ui.buy->setTitle("Buy");
        root->addSubview(ui.buy);
        ui.buy->addTarget(ui.buyHandler, "buyTapped:", UIControlEvents::touchUpInside);
        ui.buy->sendActionsFor(UIControlEvents::touchUpInside);
    });
}

/// The store as a user of the app meets it: a consumable, a subscription and its renewal, a
/// refund. Revenue tracking is on in adaptive mode, so each product is fetched on first sight.
void runPurchases(platform::dispatch::ManualClock& clock) {
    using platform::store::StoreDriver;
    auto entry = [](std::string id, const char* price, platform::store::ProductType type) {
        StoreDriver::ProductEntry e;
        e.identifier = id;
        e.title = "Demo " + id;
        e.description = "The demo's " + id;
        e.price = *platform::foundation::Decimal::fromString(price);
        e.type = std::move(type);
        return e;
    };
    auto monthly = entry("demo.monthly", "4.99", platform::store::ProductType::autoRenewable());
    monthly.subscriptionPeriod = platform::store::SKProductSubscriptionPeriod{};
    StoreDriver::setProducts({entry("demo.coins", "0.99", platform::store::ProductType::consumable()), monthly});
    // Each tracked transaction is one revenue event; the host's event callback sees them go by.
    auto revenueEvents = std::make_shared<std::atomic<std::size_t>>(0);
    tresk::OVAnalytics::setEventCallback([revenueEvents](const std::string& name, const Dictionary&, std::int64_t) {
        if (name.rfind("ov_revenue_", 0) == 0) ++*revenueEvents;
    });
    tresk::OVAnalytics::configSetRevenueTracking({});
    // The store answers on its own threads in real time; waits are bounded.
    auto waitForTracked = [&](std::size_t count) { waitUntil([&] { return *revenueEvents >= count; }); };
    // The library starts listening to the store on threads of its own.
    waitUntil([] { return StoreDriver::transactionListenerCount() > 0 && StoreDriver::statusListenerCount() > 0; });
    auto coins = StoreDriver::purchase("demo.coins");
    waitForTracked(3);
    auto subscription = StoreDriver::purchase("demo.monthly");
    waitForTracked(6);
    clock.advance(60);  // the renewal comes later than the purchase
    if (StoreDriver::renew(subscription)) waitForTracked(8);
    if (StoreDriver::refund(coins)) waitForTracked(9);
    tresk::OVAnalytics::setEventCallback({});
}

/// The device id lands in the keychain on a pool thread; the demo, as the device, looks there.
bool deviceIDInKeychain() {
    using namespace platform::security;
    const Dictionary query{{kSecClass, Value(kSecClassGenericPassword)},
                           {kSecAttrAccount, Value("kVQOrvantaDeviceIdKey")},
                           {kSecMatchLimit, Value(kSecMatchLimitOne)}};
    return SecItemCopyMatching(query, nullptr) == errSecSuccess;
}

void runLaunch(const Options& options, int launch, platform::dispatch::ManualClock& clock) {
    platform::device::Sysctl::setValue("hw.machine", "iPhone13,3");
    platform::foundation::Bundle::main().setInfoValue("CFBundleShortVersionString", std::string("3.4"));
    const int events = std::atoi(options.value("--events", "20").c_str());

    using tresk::OVAnalytics;
    auto analytics = OVAnalytics::shared();
    analytics->configSetAppName(options.value("--app-name", kDemoAppName));
    analytics->configSetApiKey(options.value("--api-key", kDemoApiKey));
    analytics->configSetSigningKey(options.value("--signing-key", kDemoSigningKey));
    if (auto url = platform::foundation::URL::fromString(options.value("--events-url", ""))) analytics->configSetAnalyticsURL(*url);
    if (auto url = platform::foundation::URL::fromString(options.value("--reports-url", ""))) analytics->configSetHTTPReporterURL(*url);
    if (auto url = platform::foundation::URL::fromString(options.value("--settings-url", ""))) {
        tresk::OVAnalytics::configSetSettingsURL(*url);
    }
    analytics->configSetAttributeLoggingEnabled(true);
    auto ui = makeInterface();
    OVAnalytics::setIsRemoteNotificationTokenCollectingAllowed(true);
    tresk::UIButtonAutoTracking::enableAutoTracking();
    tresk::UIViewControllerAutoTracking::enableAutoTracking();

    ApplicationDriver::finishLaunching();
    // Logged before start(): kept and replayed once the first session runs.
    analytics->logEvent("app_launch_marker", Dictionary{{"launch", Value(launch)}});
    analytics->start();
    waitUntil([] { return !OVAnalytics::sessionID().empty(); });
    say("launch " + std::to_string(launch) + ": started, session " + analytics->sessionID());
    // The settings arrive over loopback in real time and are applied on the main queue.
    for (int i = 0; i < 200 && tresk::OVAnalytics::settingsType() != tresk::OVAnalyticsSettingsType::server; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        drainMain();
    }
    drainMain();
    const auto segments = tresk::OVAnalytics::internalSegments().value_or(std::vector<std::string>{});
    say("launch " + std::to_string(launch) + ": settings from the " +
        (tresk::OVAnalytics::settingsType() == tresk::OVAnalyticsSettingsType::server ? "server" : "cache") +
        ", segments " +
        (segments.empty() ? std::string("none") : segments.front()) + ", greeting \"" +
        tresk::OVAnalytics::stringForKey("greeting", "") + "\"");
    // Request reporting is on from the settings; the default mapper stamps the maker's hosts.
    tresk::OVAnalytics::applyDefaultHandlingForCustomHTTPProtocol();
    hostRequest(options, launch);
    settleUploads(options, "/requests");

    for (int i = 0; i < events; ++i) analytics->logEvent("screen_view", screenView(i));
    openShopAndTapBuy(ui);
    if (launch == 1) runPurchases(clock);
    ApplicationDriver::registerForRemoteNotifications({0x0a, 0xff, 0x00, 0x42});
    analytics->logAttribute("launches", Value(1), tresk::OVAnalyticsAttributeType::increment);
    analytics->logAttribute("plan", Value("premium"));

    // Home button: resigning active sends what is stored. 299 s away keeps the session; 301 s
    // away (past the default timeout of 300 s) makes the return a new session.
    ApplicationDriver::moveToBackground();
    const double awaySince = clock.now();
    settleUploads(options);
    clock.advance(std::max(0.0, 299 - (clock.now() - awaySince)));
    ApplicationDriver::returnToForeground();
    drainMain();
    say("launch " + std::to_string(launch) + ": back after 299 s, session " + analytics->sessionID());
    ApplicationDriver::moveToBackground();
    settleUploads(options);  // what the old session logged goes out under it
    clock.advance(301);
    ApplicationDriver::returnToForeground();
    drainMain();
    say("launch " + std::to_string(launch) + ": back after 301 s, session " + analytics->sessionID());

    for (int i = 0; i < events / 2; ++i) analytics->logEvent("screen_view", screenView(events + i));
    if (launch == 2) ovdemo::ConsoleSession::runIfAsked(options.values.count("--console"), options.values.count("--console-interactive"));
    ApplicationDriver::moveToBackground();
    settleUploads(options);
    settleUploads(options, "/requests");  // the reports of the event uploads themselves
    ApplicationDriver::terminate();
    drainMain();
    say("launch " + std::to_string(launch) + ": terminated on device " + OVAnalytics::deviceID());

    // The device id reaches the keychain on a pool thread; let it land before the process ends.
    waitUntil(deviceIDInKeychain, 1.0);
    platform::foundation::UserDefaults::flushAll();
}

int appProcess(const Options& options, int launch) {
    int status = 0;
    // A scripted clock, from the real time on: the demo moves it across the session timeout and
    // the send ticks, so the run takes seconds.
    // A relaunch goes on a second after the last launch's clock stopped, so time never runs back.
    const auto clockFile = platform::foundation::Sandbox::root() / "ovdemo-clock";
    double start = platform::dispatch::Clock::current()->now();
    if (auto saved = platform::foundation::FileManager::readData(clockFile)) start = std::max(start, std::atof(std::string(saved->begin(), saved->end()).c_str()) + 1.0);
    auto clock = std::make_shared<platform::dispatch::ManualClock>(start);
    platform::dispatch::Clock::install(clock);
    // The host's scenario runs on a thread of its own; the process's main thread runs the main loop.
    std::thread host([&] {
        runLaunch(options, launch, *clock);
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", clock->now());
        platform::foundation::FileManager::writeAtomically(clockFile, std::string_view(text));
        platform::dispatch::MainLoop::stop();
    });
    platform::dispatch::MainLoop::run();
    host.join();
    return status;
}

// --- The device and the collector -------------------------------------------------------------

int spawnLaunch(const std::vector<std::string>& args, int launch) {
    std::vector<char*> argv;
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::string variable = std::string(kLaunchVariable) + "=" + std::to_string(launch);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), env.data()) != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) < 0) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Summary {
    int batches = 0, gzipped = 0, validSignatures = 0, badSignatures = 0, unsignedBatches = 0, reportBatches = 0;
    std::map<std::string, int> eventsPerSession;
    std::map<std::string, int> eventsByName;
    std::map<std::string, int> revenueEvents;  // "name (provider)"
    std::set<std::string> eventIds;
    int attributes = 0;
    std::map<std::string, std::string> lastAttributeValues;
    std::vector<std::string> requestReports;  // one line per reported request
};

// One line per reported request of a reports upload: path, status and time.
void collectRequestReports(const Value& record, Summary& summary) {
    const Value* json = record.find("json");
    if (!json || !json->asArray()) return;
    for (const auto& group : *json->asArray()) {
        const Value* requests = group.find("requests");
        if (!requests || !requests->asArray()) continue;
        for (const auto& request : *requests->asArray()) {
            auto url = platform::foundation::URL::fromString(request.find("url") ? request.find("url")->stringOr("") : "");
            const Value* status = request.find("response_status");
            const Value* time = request.find("response_time");
            char line[256];
            std::snprintf(line, sizeof line, "%-22s status %-4s %6s ms%s", url ? url->path().c_str() : "?",
                          status ? status->debugDescription().c_str() : "-", time ? time->debugDescription().c_str() : "-",
                          request.find("ray_id") ? "  (ray_id)" : "");
            summary.requestReports.push_back(line);
        }
    }
}

// Revenue events by name and the store interface that reported them.
void collectRevenueEvent(const Value& event, Summary& summary) {
    const std::string name = event.find("event_type") ? event.find("event_type")->stringOr("") : "";
    if (name.rfind("ov_revenue_", 0) != 0) return;
    Value data = event.find("data") ? *event.find("data") : Value();
    if (data.isString()) {
        auto parsed = platform::foundation::JSONSerialization::jsonObject(*data.asString());
        if (parsed.ok()) data = parsed.value();
    }
    const Value* provider = data.find("product_provider");
    summary.revenueEvents[name + " (" + (provider ? provider->stringOr("?") : "?") + ")"]++;
}

Summary summarise(const std::vector<Value>& records) {
    Summary summary;
    for (const auto& record : records) {
        const Value* path = record.find("path");
        if (path && path->stringOr("") == "/requests") {
            ++summary.reportBatches;
            collectRequestReports(record, summary);
        }
        if (!path || path->stringOr("") != "/events") continue;
        ++summary.batches;
        if (const Value* gz = record.find("gzip_ok"); gz && *gz == Value(true)) ++summary.gzipped;
        std::string signature = record.find("signature") ? record.find("signature")->stringOr("") : "";
        if (signature == "valid") {
            ++summary.validSignatures;
        } else if (signature == "missing" || signature.empty()) {
            ++summary.unsignedBatches;
        } else {
            ++summary.badSignatures;
        }
        const Value* json = record.find("json");
        if (!json || !json->asArray()) continue;
        for (const auto& group : *json->asArray()) {
            const Value* header = group.find("header");
            std::string session = header && header->find("session_id") ? header->find("session_id")->stringOr("?") : "?";
            if (const Value* events = group.find("events"); events && events->asArray()) {
                for (const auto& event : *events->asArray()) {
                    summary.eventsPerSession[session]++;
                    summary.eventsByName[event.find("event_type") ? event.find("event_type")->stringOr("?") : "?"]++;
                    if (const Value* id = event.find("event_id")) summary.eventIds.insert(id->stringOr(""));
                    collectRevenueEvent(event, summary);
                }
            }
            if (const Value* attributes = group.find("attributes"); attributes && attributes->asArray()) {
                summary.attributes += static_cast<int>(attributes->asArray()->size());
                for (const auto& attribute : *attributes->asArray()) {
                    const Value* name = attribute.find("name");
                    const Value* value = attribute.find("value");
                    if (name && value) summary.lastAttributeValues[name->stringOr("?")] = value->isString() ? *value->asString() : value->debugDescription();
                }
            }
        }
    }
    return summary;
}

void printSummary(const Summary& s) {
    std::printf("\n== What the collector received ==\n");
    std::printf("batches: %d (gzip ok: %d; signatures valid: %d, invalid: %d, unsigned: %d)\n", s.batches, s.gzipped,
                s.validSignatures, s.badSignatures, s.unsignedBatches);
    int total = 0;
    for (const auto& [name, count] : s.eventsByName) total += count;
    std::printf("events: %d (%zu distinct event ids), attributes: %d\n", total, s.eventIds.size(), s.attributes);
    std::printf("request-report batches: %d, reported requests: %zu\n", s.reportBatches, s.requestReports.size());
    for (const auto& line : s.requestReports) std::printf("  %s\n", line.c_str());
    std::printf("events per session:\n");
    for (const auto& [session, count] : s.eventsPerSession) std::printf("  %-60s %d\n", session.c_str(), count);
    std::printf("install, lifecycle and session events:\n");
    for (const char* name : {"app_install", "app_update", "app_become_active", "app_resign_active", "app_to_background",
                             "app_to_foreground", "app_open", "app_close", "session_changed", "data_base_state"}) {
        auto it = s.eventsByName.find(name);
        std::printf("  %-22s %d\n", name, it == s.eventsByName.end() ? 0 : it->second);
    }
    std::printf("automatic events and attributes:\n");
    for (const char* name : {"ov_open", "ov_click", "ov_settings_monitoring"}) {
        auto it = s.eventsByName.find(name);
        std::printf("  %-22s %d\n", name, it == s.eventsByName.end() ? 0 : it->second);
    }
    auto token = s.lastAttributeValues.find("notification_token");
    std::printf("  %-22s %s\n", "notification_token", token == s.lastAttributeValues.end() ? "(none)" : token->second.c_str());
    std::printf("revenue events:\n");
    if (s.revenueEvents.empty()) std::printf("  (none)\n");
    for (const auto& [name, count] : s.revenueEvents) std::printf("  %-42s %d\n", name.c_str(), count);
    std::fflush(stdout);
}

int orchestrate(int argc, char** argv, const Options& options) {
    namespace fs = std::filesystem;
    std::unique_ptr<ovtest::Collector> collector;
    const bool embedded = !options.values.count("--events-url");
    if (embedded) {
        ovtest::Collector::Options collectorOptions;
        collectorOptions.signingKey = options.value("--signing-key", kDemoSigningKey);
        std::string failure;
        collector = ovtest::Collector::start(collectorOptions, &failure);
        if (!collector) {
            std::fprintf(stderr, "ovdemo: the collector did not start: %s\n", failure.c_str());
            return 1;
        }
        say("collector listening on " + collector->baseURL());
    }

    std::string sandbox = options.value("--sandbox", "");
    bool temporary = false;
    if (sandbox.empty()) {
        std::string pattern = (fs::temp_directory_path() / "ovdemo-device-XXXXXX").string();
        if (!mkdtemp(pattern.data())) {
            std::perror("ovdemo: mkdtemp");
            return 1;
        }
        sandbox = pattern;
        temporary = true;
    } else {
        say(fs::exists(fs::path(sandbox) / "App") ? "relaunching the app installed in " + sandbox
                                                  : "installing the app in " + sandbox);
    }

    std::vector<std::string> args{argv[0]};
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--sandbox" || arg == "--json") {
            if (arg == "--sandbox") ++i;
            continue;
        }
        args.push_back(arg);
    }
    args.insert(args.end(), {"--sandbox", sandbox});
    if (embedded) args.insert(args.end(), {"--events-url", collector->baseURL() + "/events"});
    if (embedded && !options.values.count("--reports-url")) args.insert(args.end(), {"--reports-url", collector->baseURL() + "/requests"});
    if (embedded && !options.values.count("--settings-url")) {
        ovtest::Collector::Answer settings;
        settings.body = R"({"segments":["demo"],"experiments":[],"greeting":"hello from the settings",)"
                        R"("request_stat_log":true,"log":{"events_batch_count":50}})";
        collector->setDefault("/settings", settings);
        args.insert(args.end(), {"--settings-url", collector->baseURL() + "/settings"});
    }

    int status = 0;
    for (int launch = 1; launch <= 2 && status == 0; ++launch) status = spawnLaunch(args, launch);
    if (status != 0) std::fprintf(stderr, "ovdemo: an app launch failed (%d)\n", status);

    if (collector) {
        auto records = collector->received();
        if (options.json) {
            for (const auto& record : records) {
                auto line = platform::foundation::JSONSerialization::string(record);
                if (line.ok()) std::printf("%s\n", line.value().c_str());
            }
        }
        printSummary(summarise(records));
    } else {
        say("uploads went to " + options.value("--events-url", "") + "; nothing to summarise here");
    }
    if (temporary) {
        std::error_code ec;
        fs::remove_all(sandbox, ec);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        usage();
        return 2;
    }
    tresk::DebugMessageLogger::shared().changeTo(tresk::OVAnalyticsDebugConsoleLoggingType::system);
    if (const char* launch = std::getenv(kLaunchVariable)) {
        platform::foundation::Sandbox::setRoot(options.value("--sandbox", ""));
        return appProcess(options, std::atoi(launch));
    }
    return orchestrate(argc, argv, options);
}
