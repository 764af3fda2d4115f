// The debug console's main screen over a started facade: what it shows, what each switch and
// button does to the library, and the country picker.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/UserDefaults.hpp"
#include "platform/network/URLSession.hpp"
#include "platform/objc/MessageSend.hpp"
#include "platform/oslog/SystemLog.hpp"
#include "platform/uikit/MFMailComposeViewController.hpp"
#include "platform/uikit/UIAlertController.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIDriver.hpp"
#include "platform/uikit/UILabel.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UIPasteboard.hpp"
#include "platform/uikit/UIScrollView.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "platform/uikit/ViewTreeRenderer.hpp"
#include "support/FacadeFixture.hpp"
#include "tresk/DB/DataRepository.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Main/OVAnalyticsSelectors.hpp"
#include "tresk/Main/Settings/OVSettingsHandler.hpp"
#include "tresk/Main/UI/View/OVAnalyticsExperimentsTableViewController.hpp"
#include "tresk/Main/UI/View/OVAnalyticsRevenueEventsViewController.hpp"
#include "tresk/Main/UI/View/OVAnalyticsViewController.hpp"

using namespace tresk;
using namespace platform::uikit;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using Screen = OVAnalyticsViewController;
using SwitchGetter = const std::shared_ptr<UISwitch>& (Screen::*)();

namespace {

// Used by both the signingKey() override and startFacade(), so the fixture and the configured
// facade work with the same key.
constexpr const char* kSigningKey = "console-secret:console-public";

// Tests go in a fixed order: seed the library's defaults, call startFacade(), call open(), then
// drive the controls through tapButton() and flip(). Seeding comes first because a facade reads
// its cached settings when it is made. Calling open() without startFacade() is allowed and gives
// the unconfigured console.
class MainDebugScreenTest : public ovtest::FacadeFixture {
protected:
    std::string signingKey() const override { return kSigningKey; }

    // The UI objects go before the base class tears down what they run on, and inside onMain(), so
    // that the references held here are dropped on the main thread.
    void TearDown() override {
        onMain([&] {
            screen.reset();
            navigation.reset();
            window.reset();
        });
        FacadeFixture::TearDown();
    }

    // Asked for on each call instead of being kept in a member, so a test that relaunches half-way
    // does not go on using an object from the earlier run.
    static UserDefaultsRef library() { return PlatformUserDefaults::ovanalytics(); }

    /// Settings as if fetched in an earlier run (loaded when the facade is made).
    static void cacheSettings(const Dictionary& settings) { library()->setObject(Value(settings), OVSettingsHandler::kSettingsData); }

    // Everything is configured before start(), and settle() lets the work begun by starting finish
    // before a test looks at the state. The app name is not arbitrary: the experiments request
    // carries it as app=console-test, and a test below waits for that exact query.
    void startFacade() {
        OVAnalytics::configSetAppName("console-test");
        OVAnalytics::configSetSigningKey(kSigningKey);
        // Events and request reports go to one collector under different paths, which is how
        // received() tells them apart.
        OVAnalytics::configSetAnalyticsURL(collector->url("/events"));
        OVAnalytics::configSetHTTPReporterURL(collector->url("/requests"));
        OVAnalytics::configSetEventsBatchCount(1000);  // nothing leaves before a flush
        OVAnalytics::start();
        settle();
    }

    /// The console pushed on a navigation stack in the key window, as a host opens it.
    void open() {
        // The window is kept in a member because the console has to stay on screen after this
        // block; the country picker test also searches the window's subviews.
        onMain([&] {
            window = UIWindow::make();
            navigation = UINavigationController::make(UIViewController::make());
            window->setRootViewController(navigation);
            window->makeKeyAndVisible();
            OVAnalytics::pushAnalyticsDebugUIIn(navigation);
            // The cast gives null when the top controller is of another type, so the assertion
            // below checks both that something was pushed and that it is the console.
            screen = std::dynamic_pointer_cast<Screen>(navigation->topViewController());
        });
        ASSERT_TRUE(screen);
    }
    // Renders from the navigation controller instead of the screen, so alerts and mail drafts
    // presented over the stack appear in the text too. onMain() returns only after its block has
    // run, which is why the local string can be filled by reference.
    std::string rendering() {
        std::string text;
        onMain([&] { text = ViewTreeRenderer::render(navigation); });
        return text;
    }
    // Looks only inside the console's own view, so it needs `screen` to be set and does not find
    // alert buttons; those go through UIDriver::tapAlertButton(). A title that matches no button
    // fails with that title in the message.
    void tapButton(const std::string& title) {
        onMain([&] { ASSERT_TRUE(UIDriver::tap(UIDriver::findButton(screen->view(), title))) << title; });
    }
    // Acts as a user would, so the switch's action runs. Calling setOn() instead would change the
    // control without telling the facade.
    void flip(const std::shared_ptr<UISwitch>& aSwitch) {
        onMain([&] { ASSERT_TRUE(UIDriver::flip(aSwitch)); });
    }
    /// What the console stored in the library's suite, registered defaults left out.
    static std::set<std::string> storedKeys() {
        // Pending writes are flushed first, then a second UserDefaults object is opened on the
        // suite's file. It sees what was really written, whereas the live suite would also answer
        // with registered defaults and make a removed key look present.
        platform::foundation::UserDefaults::flushAll();
        auto suite = platform::foundation::UserDefaults::suiteNamed(kOVAnalyticsSuiteName);
        platform::foundation::UserDefaults onDisk("stored", suite->filePath());
        std::set<std::string> keys;
        for (const auto& [key, value] : onDisk.dictionaryRepresentation()) keys.insert(key);
        return keys;
    }
    // Compares the whole recorded path, query included, so "/info/experiments" alone would not
    // match a request sent with parameters. Records come back in the order the collector lists
    // them.
    std::vector<Value> received(const std::string& path) {
        std::vector<Value> found;
        for (auto& record : collector->received())
            if (record.find("path")->stringOr("") == path) found.push_back(record);
        return found;
    }

    // These three are assigned inside onMain() blocks, and the test thread uses them between
    // blocks. They stay null until open() runs or a test fills them itself.
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<Screen> screen;
};

}  // namespace

TEST_F(MainDebugScreenTest, ShowsTheFacadesSwitchesAndIdentityAndMirrorsExactlyItsFiveFlagsOnLoad) {
    // The segments and the token are put in the defaults before the facade exists, and the labels
    // at the end of the rendering must show them: "vip, beta:2" and "0aff0042".
    library()->setObject(Value(Array{Value("vip"), Value("beta:2")}), "kVQAnalyticsSegments");
    library()->setObject(Value("0aff0042"), "kLastKnownNotificationToken");
    startFacade();
    // The user ID contains a colon on purpose: the label must show all of "team:42", not just the
    // part up to its second colon.
    OVAnalytics::configSetUserID(std::string("team:42"));
    OVAnalytics::configSetDirectSendEnabled(true);
    OVAnalytics::enableDebugMode();
    OVAnalytics::configSetExperiments(std::vector<Dictionary>{{{"name", Value("e1")}, {"variant", Value("a")}}});
    OVAnalytics::configSetDebugConsoleLogging(OVAnalyticsDebugConsoleLoggingType::app);
    // Out of the way, to see which keys loading the screen writes.
    for (const char* key : {"kEnableAnalytics", "kEnableAnalyticsDebugMode", "kEnableNetworkMonitoring", "enable_direct_send",
                            "kOVEnableAttributesLogging", "kOVConsoleDebugLogging"})
        library()->removeObjectForKey(key);
    // The reporter keeps its debug switch in the library's suite too.
    OVAnalyticsInternals::httpReporter(*OVAnalytics::shared())->analyticsDefaults()->setBool(true, "kEnableRequestsDebug");
    // The snapshot must come after the removals and after the reporter's switch is set. Taken
    // earlier, it would still hold the removed keys, and the comparison below would then hide the
    // fact that loading the screen wrote them again.
    const auto before = storedKeys();

    open();
    // Collects keys that are new since the snapshot; a changed value under an old key would not
    // show. Six keys were removed but five are expected back: kOVConsoleDebugLogging must stay
    // absent, although console logging is on and its switch shows it.
    std::set<std::string> written;
    for (const auto& key : storedKeys())
        if (!before.count(key)) written.insert(key);
    EXPECT_EQ(written, (std::set<std::string>{"kEnableAnalytics", "kEnableAnalyticsDebugMode", "kEnableNetworkMonitoring",
                                              "enable_direct_send", "kOVEnableAttributesLogging"}));
    // The mirrored values come from the facade, not from the defaults just cleared: direct send
    // was configured on, and attributes logging, which was never turned on, is still written as an
    // explicit false.
    EXPECT_EQ(library()->objectForKey("enable_direct_send"), Value(true));
    EXPECT_EQ(library()->objectForKey("kOVEnableAttributesLogging"), Value(false));

    // Read from the facade because this test sets no country; the button and the label must both
    // show the same code.
    const std::string country = OVAnalytics::countryCode();
    // The whole screen is compared as one text, so a row that is added, dropped, renamed or moved
    // fails here. The version label is a literal and has to be changed together with the library's
    // version. Requests logging is off because monitoring was not enabled, even though the
    // requests debug switch is on.
    EXPECT_EQ(rendering(),
              "[Analytics Debug UI]\n"
              "label \"Analytics logging\"\n"
              "switch on\n"
              "label \"Requests logging\"\n"
              "switch off\n"
              "label \"Analytics debugging\"\n"
              "switch on\n"
              "label \"Requests debugging\"\n"
              "switch on\n"
              "label \"Direct send\"\n"
              "switch on\n"
              "label \"Attributes logging\"\n"
              "switch off\n"
              "label \"Console logging\"\n"
              "switch on\n"
              "label \"Country Code\"\n"
              "button \"" + country + "\"\n"
              "button \"Experiments\"\n"
              "button \"Revenue events\"\n"
              "button \"Flush all events\"\n"
              "button \"Flush network monitoring\"\n"
              "button \"Reset defaults\"\n"
              "button \"Send settings\"\n"
              "label \"Lib Version: 2.2.1\"\n"
              "label \"Country Code: " + country + "\"\n"
              "label \"Device ID: " + OVAnalytics::deviceID() + "\"\n"
              "label \"Device token: 0aff0042\"\n"
              "label \"IDFA: \"\n"
              "label \"User ID: team:42\"\n"
              "label \"Involved Experiments: 1\"\n"
              "label \"Segments:\nvip, beta:2\"\n");
}

TEST_F(MainDebugScreenTest, WithoutAnythingConfiguredTheLabelsKeepTheirCaptionsWhereTheFacadeHasNoValue) {
    open();  // the facade is made by the screen, never started
    // Confirms the starting point of this test: with no start() there is no reporter, so every
    // step below takes the path without one.
    EXPECT_FALSE(OVAnalyticsInternals::httpReporter(*OVAnalytics::shared()));
    onMain([&] {
        EXPECT_EQ(screen->userIDLabel()->text(), "User ID");
        EXPECT_EQ(screen->segmentsLabel()->text(), "Segments");
        EXPECT_EQ(screen->deviceTokenLabel()->text(), "Device token: n/a");
        EXPECT_EQ(screen->involvedExperimentsLabel()->text(), "Involved Experiments: 0");
        EXPECT_FALSE(screen->requestsDebugSwitch()->isOn());
        // Without a reporter only the console's own entry is written.
        UIDriver::flip(screen->requestsDebugSwitch());
    });
    // The switch was off just above, so the single flip must leave true in the library's suite.
    EXPECT_EQ(library()->objectForKey("kEnableRequestsDebug"), Value(true));
    // Nothing can be sent here. The taps check that both buttons still respond and that their
    // actions cope with a facade that was never started.
    tapButton("Flush all events");
    tapButton("Flush network monitoring");
}

// Each row names a switch, its defaults key and a way to read the resulting state. A new switch
// needs one more row, provided that its stored value is a plain bool; console logging stores a
// number and has its own test.
TEST_F(MainDebugScreenTest, EachSwitchChangesTheFacadeAtOnceAndStoresItsState) {
    startFacade();
    open();
    // The requests debug state is read from the reporter's own defaults, so that row shows that
    // the flip reached the reporter and not only the console's entry.
    auto reporterDefaults = OVAnalyticsInternals::httpReporter(*OVAnalytics::shared())->analyticsDefaults();
    // The controls are given as functions, so each switch is fetched at the moment of use, inside
    // the main-thread block.
    const std::vector<std::tuple<const char*, std::function<std::shared_ptr<UISwitch>()>, const char*, std::function<bool()>>> cases = {
        {"analytics", [&] { return screen->analyticsSwitch(); }, "kEnableAnalytics", [] { return OVAnalytics::isAnalyticsEnabled(); }},
        {"network monitoring", [&] { return screen->networkMonitoringSwitch(); }, "kEnableNetworkMonitoring",
         [] { return OVAnalytics::isNetworkMonitoringEnabled(); }},
        {"debug mode", [&] { return screen->analyticsDebugSwitch(); }, "kEnableAnalyticsDebugMode",
         [] { return OVAnalytics::isDebugModeEnabled(); }},
        {"requests debug", [&] { return screen->requestsDebugSwitch(); }, "kEnableRequestsDebug",
         [&] { return reporterDefaults->boolForKey("kEnableRequestsDebug"); }},
        {"direct send", [&] { return screen->directSendSwitch(); }, "enable_direct_send", [] { return OVAnalytics::isDirectSendEnabled(); }},
        {"attributes logging", [&] { return screen->attributesLoggingSwitch(); }, "kOVEnableAttributesLogging",
         [] { return OVAnalytics::isAttributeLoggingEnabled(); }},
    };
    for (const auto& [what, control, key, facade] : cases) {
        SCOPED_TRACE(what);
        // Two flips cover both directions whatever the starting state, and put the switch back, so
        // that one row does not disturb the next.
        for (int i = 0; i < 2; ++i) {
            bool on = false;
            // `control` is a structured binding, which C++17 does not let a lambda capture
            // directly; the init-capture makes an ordinary reference to it.
            onMain([&, &control = control] {
                UIDriver::flip(control());
                on = control()->isOn();
            });
            // The expected value is read back from the switch rather than assumed, so the check
            // holds for switches that start on as well as for those that start off.
            EXPECT_EQ(facade(), on);
            EXPECT_EQ(library()->objectForKey(key), Value(on));
        }
    }
}

// Turning the switch off must not move a reporter out of `undefined`, otherwise one that never ran
// would look paused and could later be resumed.
TEST_F(MainDebugScreenTest, RequestsLoggingOffPausesOnlyAStartedReporter) {
    startFacade();
    open();
    auto reporter = OVAnalyticsInternals::httpReporter(*OVAnalytics::shared());
    using State = HTTPRequestReporter::State;
    // Starting the facade creates the reporter without starting it, and the first case depends on
    // that.
    ASSERT_EQ(reporter->state(), State::undefined);
    // The cases share one reporter and must stay in this order: it begins undefined, the second
    // case starts it and the flip pauses it, and the third begins from that pause. With "started"
    // first, the undefined state could no longer be tested.
    const struct {
        const char* what;
        std::function<void()> before;
        State after;
    } cases[] = {
        {"never started", [] {}, State::undefined},
        {"started", [&] { reporter->start(); }, State::paused},
        {"paused", [&] { reporter->pause(); }, State::paused},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        onMain([&] {
            // Each pass leaves the switch off, so without this line the next flip would turn it on
            // instead of off.
            screen->networkMonitoringSwitch()->setOn(true);  // as if on; sends nothing
            UIDriver::flip(screen->networkMonitoringSwitch());
        });
        EXPECT_EQ(reporter->state(), c.after);
        EXPECT_FALSE(OVAnalytics::isNetworkMonitoringEnabled());
        EXPECT_EQ(library()->objectForKey("kEnableNetworkMonitoring"), Value(false));
    }
    // On again resumes it.
    onMain([&] { UIDriver::flip(screen->networkMonitoringSwitch()); });
    // The last case left the reporter paused and the switch off, so this flip goes the other way
    // and must bring it back to started.
    EXPECT_EQ(reporter->state(), State::started);
}

TEST_F(MainDebugScreenTest, ConsoleLoggingStoresItsRawValueAndTheChosenLoggerReceivesTheTestMessages) {
    // Installed before the facade starts and before the switch is flipped, because the test
    // messages are logged during the flip itself. The backend is process-wide, so the last line of
    // the test takes it out again.
    auto systemLog = std::make_shared<platform::oslog::RecordingLogBackend>();
    platform::oslog::OSLog::installBackend(systemLog);
    startFacade();
    open();

    flip(screen->consoleLoggingSwitch());
    EXPECT_EQ(OVAnalytics::consoleLoggingType(), OVAnalyticsDebugConsoleLoggingType::app);
    // What is stored is the number of the logging type, not the switch's on or off: 2 for `app`
    // here and 0 for `none` further down.
    auto stored = library()->objectForKey("kOVConsoleDebugLogging");
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->uint64Value(), 2u);
    EXPECT_FALSE(stored->asBool());
    // Every level is in the shared logger's set; the system-log sink marks the serious ones.
    const std::vector<std::string> expected = {"internal ovsLog() test call `default`",
                                               "internal ovsLog() test call with level: .verbose",
                                               "internal ovsLog() test call with level: .debug",
                                               "internal ovsLog() test call with level: .info",
                                               "internal ovsLog() test call with level: .warning",
                                               "internal ovsLog() test call with level: .error"};
    const auto entries = systemLog->entries();
    // Checked as fatal before the loop, which indexes `entries` by the positions of `expected`. It
    // also shows that one flip logs these six messages and nothing else.
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& message = entries[i].message;
        // Only the end of each message is compared, so the logger may put a prefix in front. The
        // size test must come first: for a shorter message the subtraction would wrap round to a
        // huge position and compare() would throw.
        EXPECT_TRUE(message.size() >= expected[i].size() && message.compare(message.size() - expected[i].size(), std::string::npos, expected[i]) == 0)
            << message;
    }

    // Cleared so that the later emptiness check concerns only the switching off, which must log no
    // test messages.
    systemLog->clear();
    flip(screen->consoleLoggingSwitch());
    EXPECT_EQ(OVAnalytics::consoleLoggingType(), OVAnalyticsDebugConsoleLoggingType::none);
    EXPECT_EQ(library()->objectForKey("kOVConsoleDebugLogging")->uint64Value(), 0u);
    EXPECT_TRUE(systemLog->entries().empty());
    platform::oslog::OSLog::installBackend(nullptr);
}

TEST_F(MainDebugScreenTest, FlushingDeliversTheStoredEventsAndRequestReportsToTheCollector) {
    startFacade();
    // Needed for the second half: the reporter must already be running when the host's request is
    // made, or there would be nothing to measure.
    OVAnalytics::enableHTTPReport();
    for (int i = 0; i < 3; ++i) OVAnalytics::logEvent("console_flush", Dictionary{{"i", Value(i)}});
    settle();
    // Shows that events are waiting locally because the batch limit of 1000 is far away. Without
    // this, an empty repository after the tap would prove nothing.
    ASSERT_GT(OVAnalyticsInternals::dataRepository(*OVAnalytics::shared())->countOfEvents(), 0);
    // Counted before the tap, so that batches already delivered are not taken for the button's
    // work.
    const auto batchesBefore = received("/events").size();
    open();

    tapButton("Flush all events");
    // Flushing finishes on other threads, so the count is polled, and settle() in each round lets
    // queued work move on before the next look.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return OVAnalyticsInternals::dataRepository(*OVAnalytics::shared())->countOfEvents() == 0;
    }));
    int flushed = 0;
    // A batch is an array of groups, each with its own "events" array. Every match adds one, over
    // all batches, so a total of exactly 3 means that no event was lost and none was delivered
    // twice.
    for (auto& batch : received("/events")) {
        for (auto& group : *batch.find("json")->asArray())
            for (auto& event : *group.find("events")->asArray()) flushed += event.find("event_type")->stringOr("") == "console_flush";
    }
    EXPECT_GT(received("/events").size(), batchesBefore);
    EXPECT_EQ(flushed, 3);

    // A request of the host's, measured by the started reporter, goes up on the second button.
    platform::dispatch::DispatchSemaphore done;
    // The handler captures `done` by reference, so the test has to wait for it before the
    // semaphore goes out of scope.
    platform::network::URLSession::shared()
        ->dataTaskWith(platform::network::URLRequest(collector->url("/host/page")), [&](auto, auto, auto) { done.signal(); })
        ->resume();
    ASSERT_TRUE(done.wait(10.0));
    // The answer reaching the host does not mean that its measurement is stored yet, so the
    // repository is polled while the main queue is drained.
    ASSERT_TRUE(waitUntil([&] {
        drainMain();
        return OVAnalyticsInternals::dataRepository(*OVAnalytics::shared())->countOfRequestInfos() > 0;
    }));
    // The measurement is stored but nothing has been uploaded, so whatever arrives next comes from
    // the button.
    EXPECT_TRUE(received("/requests").empty());
    tapButton("Flush network monitoring");
    ASSERT_TRUE(waitUntil([&] { return !received("/requests").empty(); }));
    bool reported = false;
    // Kept in a named variable because the loop walks a reference deep inside it. Chained onto the
    // temporary result of received(), the vector could be destroyed before the first pass of the
    // loop.
    const auto uploads = received("/requests");
    // One match among the reported requests is enough, so other traffic measured in the same
    // upload does no harm.
    for (auto& request : *uploads.front().find("json")->at(0)->find("requests")->asArray())
        reported = reported || request.find("url")->stringOr("") == collector->url("/host/page").absoluteString();
    EXPECT_TRUE(reported);
}

TEST_F(MainDebugScreenTest, ResetAsksFirstThenPutsTheDebugSwitchesBack) {
    // `monitoring` is the network monitoring state expected after the reset. An explicit false
    // under "request_stat_log" gives off; settings that do not mention it give on.
    struct Case {
        const char* what;
        Dictionary settings;
        bool monitoring;
    };
    const Case cases[] = {
        {"settings turn request logging off", {{"request_stat_log", Value(false)}}, false},
        {"settings silent on it", {{"greeting", Value("hi")}}, true},
    };
    // Every pass is a complete run of the app, from cached settings to relaunch, because a facade
    // that already exists would keep the settings of the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        cacheSettings(c.settings);
        startFacade();
        // startFacade() set the name without a group. Setting it again with one provides the
        // shared defaults, where the reset must clear a second copy of the direct send flag.
        OVAnalytics::configSetAppName("console-test", std::string("group.console"));
        auto group = OVAnalyticsInternals::sharedUserDefaults(*OVAnalytics::shared());
        ASSERT_TRUE(group);
        open();
        // Plants entries that the reset has to remove. Empty containers are enough, since the test
        // looks only at whether the keys are still there.
        library()->setBool(true, "changedExperimentVariant");
        library()->setObject(Value(Array{}), "kExperimentsKey");
        library()->setObject(Value(Dictionary{}), "Settings_With_Selected_Variant_Key");
        group->setBool(true, "enable_direct_send");
        onMain([&] {
            // Moves these six switches to the opposite of their reset state, so that a switch the
            // reset forgets is noticed. Network monitoring is left out; its state after the reset
            // is given by the case.
            for (SwitchGetter s : {&Screen::analyticsSwitch, &Screen::analyticsDebugSwitch, &Screen::directSendSwitch,
                            &Screen::attributesLoggingSwitch, &Screen::consoleLoggingSwitch, &Screen::requestsDebugSwitch}) {
                auto control = ((*screen).*s)();
                // The right-hand side is the state the switch has after a reset, and a switch
                // already in that state is flipped. Analytics on: true == true, flipped to off.
                // Direct send off: false == false, flipped to on. Direct send already on: true ==
                // false, left alone.
                if (control->isOn() == (s == &Screen::analyticsSwitch || s == &Screen::analyticsDebugSwitch)) UIDriver::flip(control);
            }
        });
        ASSERT_FALSE(OVAnalytics::isAnalyticsEnabled());
        ASSERT_TRUE(OVAnalytics::isAttributeLoggingEnabled());

        tapButton("Reset defaults");
        EXPECT_NE(rendering().find("alert: \"\" \"Do you really want to reset?\" [NO] [YES]\n"), std::string::npos);
        // Answering NO must leave everything as it was; the two checks that follow look at one
        // facade flag and one stored key.
        onMain([&] { EXPECT_TRUE(UIDriver::tapAlertButton(screen, "NO")); });
        EXPECT_FALSE(OVAnalytics::isAnalyticsEnabled());
        EXPECT_TRUE(library()->objectForKey("changedExperimentVariant"));

        tapButton("Reset defaults");
        onMain([&] { EXPECT_TRUE(UIDriver::tapAlertButton(screen, "YES")); });
        EXPECT_EQ(rendering().find("alert:"), std::string::npos);
        // Removed, not written (a registered default may still answer for some).
        const auto stored = storedKeys();
        for (const char* key : {"changedExperimentVariant", "Settings_With_Selected_Variant_Key", "kExperimentsKey",
                                "kEnableRequestsDebug", "enable_direct_send", "kOVConsoleDebugLogging"})
            EXPECT_FALSE(stored.count(key)) << key;
        EXPECT_FALSE(group->objectForKey("enable_direct_send"));
        // These four are treated differently from the keys above: the reset writes them with
        // definite values instead of removing them.
        EXPECT_EQ(library()->objectForKey("kEnableAnalytics"), Value(true));
        EXPECT_EQ(library()->objectForKey("kEnableAnalyticsDebugMode"), Value(true));
        EXPECT_EQ(library()->objectForKey("kEnableNetworkMonitoring"), Value(c.monitoring));
        EXPECT_EQ(library()->objectForKey("kOVEnableAttributesLogging"), Value(false));
        EXPECT_FALSE(OVAnalyticsInternals::httpReporter(*OVAnalytics::shared())->analyticsDefaults()->boolForKey("kEnableRequestsDebug"));
        EXPECT_TRUE(OVAnalytics::isAnalyticsEnabled());
        EXPECT_TRUE(OVAnalytics::isDebugModeEnabled());
        EXPECT_EQ(OVAnalytics::isNetworkMonitoringEnabled(), c.monitoring);
        EXPECT_FALSE(OVAnalytics::isDirectSendEnabled());
        EXPECT_FALSE(OVAnalytics::isAttributeLoggingEnabled());
        EXPECT_EQ(OVAnalytics::consoleLoggingType(), OVAnalyticsDebugConsoleLoggingType::none);
        // The type alone is not enough: the shared logger object must also have been replaced by
        // the one that suppresses messages.
        EXPECT_EQ(DebugMessageLogger::shared().logger()->description(), "No logs (messages are suppressed)");
        // The open screen has to follow the reset too; otherwise its switches would show the old
        // states, and the next flip would go the wrong way.
        onMain([&] {
            EXPECT_TRUE(screen->analyticsSwitch()->isOn());
            EXPECT_EQ(screen->networkMonitoringSwitch()->isOn(), c.monitoring);
            EXPECT_TRUE(screen->analyticsDebugSwitch()->isOn());
            EXPECT_FALSE(screen->requestsDebugSwitch()->isOn());
            EXPECT_FALSE(screen->directSendSwitch()->isOn());
            EXPECT_FALSE(screen->attributesLoggingSwitch()->isOn());
            EXPECT_FALSE(screen->consoleLoggingSwitch()->isOn());
        });
        // The old screen is let go before the relaunch, so that it does not live on into the next
        // run; open() builds a fresh one in the next pass.
        onMain([&] {
            screen.reset();
            navigation.reset();
            window.reset();
        });
        relaunch();
        installReachableNetwork();
    }
}

TEST_F(MainDebugScreenTest, AResetConfirmedAfterTheScreenWentStillResetsTheFacade) {
    startFacade();
    open();
    // A visible marker: the reset turns attributes logging off, so the flag tells at the end
    // whether the reset really ran.
    OVAnalytics::configSetAttributeLoggingEnabled(true);
    tapButton("Reset defaults");
    std::shared_ptr<UIViewController> alert;
    onMain([&] {
        // Held by a strong pointer, because dismissing and popping would otherwise release the
        // alert before its button can be triggered.
        alert = navigation->presentedViewController();
        navigation->dismiss(false);
        navigation->popViewController(false);
        // Drops the fixture's own reference after the pop, so the test no longer keeps the screen
        // alive. The YES action therefore cannot count on a screen being there.
        screen.reset();
    });
    ASSERT_TRUE(alert);
    // The alert is no longer presented, so it cannot be found through the screen; its action is
    // triggered directly.
    onMain([&] { EXPECT_TRUE(std::static_pointer_cast<UIAlertController>(alert)->triggerAction("YES")); });
    EXPECT_FALSE(OVAnalytics::isAttributeLoggingEnabled());
}

TEST_F(MainDebugScreenTest, SendSettingsMailsTheCachedSettingsOrSaysWhyNot) {
    const Dictionary settings{{"greeting", Value("hello")}, {"log", Value(Dictionary{{"events_batch_count", Value(50)}})}};
    cacheSettings(settings);
    startFacade();
    open();
    // Shows that the seeded dictionary was loaded unchanged into the handler, nested "log" part
    // included. Later checks compare the attachment with the same value.
    ASSERT_EQ(OVAnalyticsInternals::settingsHandler(*OVAnalytics::shared())->settingsCache(), settings);

    // No mail account: the composer alert, even with settings cached.
    tapButton("Send settings");
    EXPECT_NE(rendering().find("alert: \"Mail composer isn't set up\" \"Please set up your mail composer\" [OK]\n"),
              std::string::npos);
    // Dismissed first, because the next tap is judged by what the navigation controller then
    // presents.
    onMain([&] { UIDriver::tapAlertButton(screen, "OK"); });

    onMain([] { MFMailComposeViewController::setCanSendMail(true); });
    tapButton("Send settings");
    std::shared_ptr<MFMailComposeViewController> draft;
    // The draft is looked up on the navigation controller, since a presentation made by a screen
    // inside the stack shows there.
    onMain([&] { draft = std::dynamic_pointer_cast<MFMailComposeViewController>(navigation->presentedViewController()); });
    ASSERT_TRUE(draft);
    EXPECT_NE(rendering().find("mail: \"Orvanta Main Settings\" \"Here are your settings\" [ov_settings.json]\n"), std::string::npos);
    EXPECT_FALSE(draft->messageBodyIsHTML());
    ASSERT_EQ(draft->attachments().size(), 1u);
    EXPECT_EQ(draft->attachments()[0].mimeType, "application/json");
    // The attachment is parsed and compared as a value, so the order of keys and the spacing in
    // the JSON text are free to change.
    EXPECT_EQ(platform::foundation::JSONSerialization::jsonObject(draft->attachments()[0].data).value(), Value(settings));
    onMain([&] { draft->send(); });
    onMain([&] { EXPECT_FALSE(navigation->presentedViewController()); });
}

TEST_F(MainDebugScreenTest, SendSettingsWithoutCachedSettingsSaysSo) {
    startFacade();
    open();
    // With mail available, the missing settings are the only remaining reason for an alert. The
    // test above shows that the mail check comes first when mail is not set up.
    onMain([] { MFMailComposeViewController::setCanSendMail(true); });
    tapButton("Send settings");
    EXPECT_NE(rendering().find("alert: \"No Settings\" \"There are no settings from server.\" [OK]\n"), std::string::npos);
}

TEST_F(MainDebugScreenTest, ADoubleTapCopiesTheValueAfterTheFirstColon) {
    // The text is cut at the first colon and trimmed of blanks, tabs and line ends. "User ID:
    // team:42" leaves " team:42" and so "team:42", with the second colon kept. "IDFA: " gives an
    // empty string, which is still a value, while no text at all gives none. Without a colon the
    // whole text is copied.
    const struct {
        std::optional<std::string> text;
        std::optional<std::string> copied;
    } cases[] = {
        {"Segments:\na, b", "a, b"},
        {"IDFA: ", ""},
        {"User ID", "User ID"},
        {"User ID: team:42", "team:42"},
        {"Device ID:  \t AB-12 \n", "AB-12"},
        {std::nullopt, std::nullopt},
    };
    // copiedValue() is static and works on text alone, so the table runs before any facade or
    // screen exists.
    for (const auto& c : cases) EXPECT_EQ(Screen::copiedValue(c.text), c.copied) << c.text.value_or("(none)");

    startFacade();
    OVAnalytics::configSetUserID(std::string("team:42"));
    open();
    onMain([&] {
        // UIDriver::tap() reports whether anything handled the tap, so a false result here means
        // that the label reacts to double taps only.
        EXPECT_FALSE(UIDriver::tap(screen->userIDLabel(), 1));  // one tap copies nothing
        EXPECT_TRUE(UIDriver::tap(screen->userIDLabel(), 2));
        EXPECT_EQ(UIPasteboard::generalPasteboard().string(), "team:42");
        // Closes the alert of the first copy; otherwise the check after this block could not show
        // that the version label raises none.
        EXPECT_TRUE(UIDriver::tapAlertButton(screen, "OK"));
        EXPECT_FALSE(UIDriver::tap(screen->libVersionLabel(), 2));  // not a copyable label
    });
    EXPECT_EQ(rendering().find("alert:"), std::string::npos);
    onMain([&] { UIDriver::tap(screen->deviceIDLabel(), 2); });
    EXPECT_NE(rendering().find("alert: \"Value was copied\" [OK]\n"), std::string::npos);
    EXPECT_EQ(UIPasteboard::generalPasteboard().string(), OVAnalytics::deviceID());
}

TEST_F(MainDebugScreenTest, TheCountryPickerShowsOnceTakesAChoiceAndGoesWithItsDismissalTap) {
    startFacade();
    open();
    onMain([&] {
        // The second tap comes while the picker is open and must not add another one; the counts
        // below would then be 2.
        UIDriver::tap(screen->countryButton());
        UIDriver::tap(screen->countryButton());
        int pickers = 0;
        // The picker is placed in the window and not in the screen's view, so the window's
        // subviews have to be searched. Each successful cast adds one.
        for (const auto& view : window->subviews()) pickers += std::dynamic_pointer_cast<CountryCodePicker>(view) != nullptr;
        EXPECT_EQ(pickers, 1);
        ASSERT_TRUE(screen->countryCodePicker());
        // One recogniser after two taps: a second would outlive the closing of the picker and go
        // on taking taps.
        EXPECT_EQ(screen->view()->gestureRecognizers().size(), 1u);

        // The row is looked up by country code, so the test does not depend on where the list puts
        // the entry. The picker wants a long, hence the cast of the iterator difference.
        auto& countries = screen->countryCodePicker()->countries();
        long row = static_cast<long>(std::find_if(countries.begin(), countries.end(), [](auto& c) { return c.code == "DE"; }) -
                                     countries.begin());
        ASSERT_TRUE(UIDriver::spin(screen->countryCodePicker()->pickerView(), row));
        EXPECT_EQ(screen->countryButton()->titleLabelText(), "DE");

        // A tap on the screen closes the picker; later taps are not swallowed.
        EXPECT_TRUE(UIDriver::tap(screen->view()));
        EXPECT_FALSE(screen->countryCodePicker());
        EXPECT_TRUE(screen->view()->gestureRecognizers().empty());
        for (const auto& view : window->subviews()) EXPECT_FALSE(std::dynamic_pointer_cast<CountryCodePicker>(view));
        // With the recogniser gone, nothing on the screen's own view handles a tap any more, so
        // the driver reports false.
        EXPECT_FALSE(UIDriver::tap(screen->view()));
    });
    // The choice must have reached the facade as well as the button's title, and closing the
    // picker must not undo it.
    EXPECT_EQ(OVAnalytics::countryCode(), "DE");

    // A tap anywhere inside the scroll view, on one of its rows, closes the picker too.
    onMain([&] {
        UIDriver::tap(screen->countryButton());
        ASSERT_TRUE(screen->countryCodePicker());
        // Finds a caption by its text. Such a label has no use for a single tap itself, so the tap
        // has to reach the recogniser on the screen's view around it.
        auto rowTitle = UIDriver::find(screen->view(), [](const UIView& view) {
            auto label = dynamic_cast<const UILabel*>(&view);
            return label && label->text() == std::optional<std::string>("Direct send");
        });
        ASSERT_TRUE(rowTitle);
        EXPECT_TRUE(UIDriver::tap(rowTitle));
        EXPECT_FALSE(screen->countryCodePicker());
        EXPECT_TRUE(screen->view()->gestureRecognizers().empty());
    });

    // Leaving the screen takes the picker and its recogniser too.
    onMain([&] {
        UIDriver::tap(screen->countryButton());
        ASSERT_TRUE(screen->countryCodePicker());
        // The button pushes another controller over the console. The picker sits in the window, so
        // it would stay visible above the new screen if it were not removed.
        UIDriver::tap(UIDriver::findButton(screen->view(), "Revenue events"));
        EXPECT_FALSE(screen->countryCodePicker());
        EXPECT_TRUE(screen->view()->gestureRecognizers().empty());
    });
}

TEST_F(MainDebugScreenTest, TheButtonsOpenTheExperimentsAndRevenueScreensOnTheStack) {
    startFacade();
    open();
    onMain([&] {
        // Made for a local service so that its request stays on loopback.
        auto local = Screen::make(collector->url("/"));
        navigation->pushViewController(local, false);
        UIDriver::tap(UIDriver::findButton(local->view(), "Experiments"));
        EXPECT_TRUE(std::dynamic_pointer_cast<OVAnalyticsExperimentsTableViewController>(navigation->topViewController()));
        // Back to the local console, so that the second button is tapped on a screen that is on
        // top of the stack again.
        navigation->popViewController(false);
        UIDriver::tap(UIDriver::findButton(local->view(), "Revenue events"));
        EXPECT_TRUE(std::dynamic_pointer_cast<OVAnalyticsRevenueEventsViewController>(navigation->topViewController()));
        navigation->popToRootViewController(false);

        // Outside a navigation stack there is nowhere to push the experiments.
        auto alone = Screen::make(collector->url("/"));
        // Asking for the view loads it; the buttons do not exist until then, and this screen is
        // never shown in a window that would load it.
        alone->view();
        UIDriver::tap(UIDriver::findButton(alone->view(), "Experiments"));
        // The tap must not fall back to presenting the experiments modally either.
        EXPECT_FALSE(alone->presentedViewController());
    });
    // The experiments screen sends its request in the background, so its arrival is polled. It
    // also shows that the URL given to make() and the configured app name are both used.
    ASSERT_TRUE(waitUntil([&] { return !received("/info/experiments?platform=ios&app=console-test").empty(); }));
}

TEST_F(MainDebugScreenTest, TheFacadeOpensTheConsoleInAGivenOrANewNavigationController) {
    onMain([&] {
        auto host = UINavigationController::make(UIViewController::make());
        // Pushing uses the host's own controller: its root plus the console make two. Showing,
        // further down, wraps the console in a new navigation controller whose stack holds the
        // console alone.
        OVAnalytics::pushAnalyticsDebugUIIn(host);
        EXPECT_TRUE(std::dynamic_pointer_cast<Screen>(host->topViewController()));
        EXPECT_EQ(host->viewControllers().size(), 2u);

        auto plain = UIViewController::make();
        OVAnalytics::showAnalyticsDebugUIIn(plain);
        auto presented = std::dynamic_pointer_cast<UINavigationController>(plain->presentedViewController());
        ASSERT_TRUE(presented);
        EXPECT_EQ(presented->viewControllers().size(), 1u);
        EXPECT_TRUE(std::dynamic_pointer_cast<Screen>(presented->topViewController()));
        // Position 0 means that the rendering of the presenting controller begins with the
        // console, which covers what lies beneath it.
        EXPECT_EQ(ViewTreeRenderer::render(plain).find("[Analytics Debug UI]"), 0u);

        // Both entries must accept null and simply return; a crash here is the failure being
        // looked for.
        OVAnalytics::pushAnalyticsDebugUIIn(nullptr);
        OVAnalytics::showAnalyticsDebugUIIn(nullptr);

        // The runtime names reach the same entries.
        auto viaRuntime = UINavigationController::make(UIViewController::make());
        // The trailing colon belongs to the selector name and stands for its one argument, whose
        // type is spelled out in the template arguments.
        platform::objc::send<void, std::shared_ptr<UINavigationController>>(OVAnalyticsSelectors::receiver(), "pushAnalyticsDebugUIIn:",
                                                                            viaRuntime);
        EXPECT_TRUE(std::dynamic_pointer_cast<Screen>(viaRuntime->topViewController()));
        auto presenter = UIViewController::make();
        platform::objc::send<void, std::shared_ptr<UIViewController>>(OVAnalyticsSelectors::receiver(), "showAnalyticsDebugUIIn:",
                                                                      presenter);
        EXPECT_TRUE(std::dynamic_pointer_cast<UINavigationController>(presenter->presentedViewController()));
    });
}

// The usual case: the host opens the console from a screen inside its navigation stack. A
// navigation controller cannot be pushed there, so the console is presented over the stack.
TEST_F(MainDebugScreenTest, TheConsoleShownFromAControllerInsideANavigationStackIsOnScreenAndWorks) {
    startFacade();
    onMain([&] {
        window = UIWindow::make();
        auto settingsScreen = UIViewController::make();
        navigation = UINavigationController::make(UIViewController::make());
        navigation->pushViewController(settingsScreen, false);
        window->setRootViewController(navigation);
        window->makeKeyAndVisible();

        OVAnalytics::showAnalyticsDebugUIIn(settingsScreen);
        EXPECT_EQ(navigation->viewControllers().size(), 2u) << "the host's stack is left as it was";
        // The console was asked for from settingsScreen, but it is the surrounding navigation
        // controller that ends up presenting it.
        auto console = std::dynamic_pointer_cast<UINavigationController>(navigation->presentedViewController());
        ASSERT_TRUE(console);
        // Fills the fixture's member by hand, so that flip() and tapButton() work below although
        // open() was not used.
        screen = std::dynamic_pointer_cast<Screen>(console->topViewController());
        ASSERT_TRUE(screen);
        EXPECT_NE(ViewTreeRenderer::render(navigation).find("[Analytics Debug UI]"), std::string::npos);

        // A navigation controller pushed onto a stack is refused, as on the platform.
        navigation->pushViewController(UINavigationController::make(UIViewController::make()), false);
        EXPECT_EQ(navigation->viewControllers().size(), 2u);
    });
    // The assertions inside the block leave only the lambda when they fail, so the pointer is
    // checked once more before the test uses it.
    ASSERT_TRUE(screen);
    // Remembered before the flip, so the check asks only for a change and does not rely on the
    // default state.
    const bool wasOn = OVAnalytics::isAttributeLoggingEnabled();
    flip(screen->attributesLoggingSwitch());
    EXPECT_NE(OVAnalytics::isAttributeLoggingEnabled(), wasOn);
    tapButton("Reset defaults");
    onMain([&] { EXPECT_TRUE(std::dynamic_pointer_cast<UIAlertController>(screen->presentedViewController())); });
}

TEST_F(MainDebugScreenTest, SwitchesFlippedWhileTheLibraryWorksOnOtherThreadsAreRaceFree) {
    startFacade();
    open();
    std::atomic<bool> stop{false};
    // Logs events, attributes and messages without a pause while the switches change the same
    // flags and swap the shared logger. `stop` is atomic because both threads use it.
    std::thread worker([&] {
        for (int i = 0; !stop.load(); ++i) {
            OVAnalytics::logEvent("busy", Dictionary{{"i", Value(i)}});
            OVAnalytics::logAttribute("busy", Value(i));
            (void)OVAnalytics::isDirectSendEnabled();
            (void)OVAnalytics::consoleLoggingType();
            ovsLog("busy");
        }
    });
    onMain([&] {
        // The number of rounds is even, so every switch ends where it began. Analytics starts on,
        // and the last expectation relies on that; an odd number would leave it off.
        for (int i = 0; i < 20; ++i) {
            for (SwitchGetter s : {&Screen::analyticsSwitch, &Screen::directSendSwitch, &Screen::attributesLoggingSwitch,
                            &Screen::consoleLoggingSwitch, &Screen::requestsDebugSwitch, &Screen::analyticsDebugSwitch})
                UIDriver::flip(((*screen).*s)());
        }
    });
    stop = true;
    // The worker is joined before the final check and before teardown, so it no longer calls the
    // facade while that is taken down. The check covers only the end state; unsynchronised access
    // itself would show in a run under a thread sanitizer.
    worker.join();
    EXPECT_TRUE(OVAnalytics::isAnalyticsEnabled());
}
