// Every call of the facade that the library refuses: each row makes one refused call, on a fresh
// process before or after `start()`, and checks that it logged exactly one warning line, in the
// one shape "<call> refused: <reason>", and that what the call would have changed is as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "platform/foundation/Value.hpp"
#include "platform/network/URLSessionTaskMetrics.hpp"
#include "support/FacadeFixture.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "tresk/Core/Logger/ConsoleLoggers.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/HelperClasses/KeychainHelper.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Main/Settings/OVSettingsHandler.hpp"

using namespace tresk;
using platform::foundation::Dictionary;
using platform::foundation::URL;
using platform::foundation::Value;

namespace {

constexpr const char* kSigningKey = "refusal-secret:refusal-public";

// Takes only text that parses, as the result is used unchecked. Texts without a host, such as
// "reports", still have to parse to reach the refusal.
URL url(const std::string& text) { return *URL::fromString(text); }

// A missing list reads as "none" and an empty one as empty text, so a call that turned one into
// the other would be noticed.
std::string describe(const std::optional<std::vector<std::string>>& list) {
    if (!list) return "none";
    std::string text;
    for (const auto& item : *list) text += item + ",";
    return text;
}

std::string describe(const std::optional<std::vector<Dictionary>>& list) {
    if (!list) return "none";
    std::string text;
    // A dictionary is wrapped in a Value to get a text for it, which lets lists of any kind be
    // compared as strings.
    for (const auto& item : *list) text += Value(item).debugDescription() + ",";
    return text;
}

class RefusedCallsTest : public ovtest::FacadeFixture {
protected:
    std::string signingKey() const override { return kSigningKey; }

    void SetUp() override {
        FacadeFixture::SetUp();
        // A valid reply without experiments or segments, so a started launch gets its settings
        // from the server and no row finds an experiment it didn't set itself.
        ovtest::Collector::Answer settings;
        settings.body = R"({"experiments":[],"segments":[]})";
        ASSERT_TRUE(collector->setDefault("/settings", settings));
    }

    /// A new process whose facade has every endpoint on the collector; started, it has had its
    /// settings reply, so nothing of the first session is still on its way.
    void launch(bool withAppName, bool started) {
        // Has to come first: what is configured below must belong to the new process, and be in
        // place before start is called.
        relaunch();
        if (withAppName) OVAnalytics::configSetAppName("refusal-test");
        OVAnalytics::configSetAnalyticsURL(collector->url("/events"));
        OVAnalytics::configSetHTTPReporterURL(collector->url("/reports"));
        OVAnalytics::configSetSettingsURL(collector->url("/settings"));
        // The device id the set-up made is put in the keychain off the caller's thread, with a
        // line of its own: it is there before a row's call is watched.
        ASSERT_TRUE(waitUntil([] { return tresk::KeychainHelper::getDataId("kVQOrvantaDeviceIdKey").has_value(); }));
        // Rows that test a call before start stop here, with the endpoints set but no session
        // begun.
        if (!started) return;
        OVAnalytics::start();
        // Waits until the reply has been applied, not just received. A reply arriving later could
        // log a line or change settings between the two readings of a row's state.
        ASSERT_TRUE(waitUntil([&] {
            settle();
            return OVAnalytics::settingsType() == OVAnalyticsSettingsType::server;
        }));
        settle();
    }

    // What a refused call would have changed, read back as text.
    static std::string road() {
        // The session id is part of the text so that a second start which opened a new session
        // would show, though both readings say "started".
        return OVAnalytics::sessionHeader() ? "started, session " + OVAnalytics::sessionID() : "not started";
    }
    // Asks the sender itself for its address, so the check sees the endpoint in use and not merely
    // a configured value.
    static std::string eventsURL() { return OVAnalyticsInternals::eventsSender(*OVAnalytics::shared())->requestUrl().absoluteString(); }
    static std::string reportsURL() {
        return OVAnalyticsInternals::httpReporter(*OVAnalytics::shared())->eventsSender()->requestUrl().absoluteString();
    }
    static std::string settingsURL() {
        return OVAnalyticsInternals::settingsHandler(*OVAnalytics::shared())->requestConfig()->url().absoluteString();
    }
    static std::string batchSize() {
        // The size is held in two places, and both are read: a refused call that reached only one
        // of them would still change this text.
        return std::to_string(OVAnalyticsInternals::eventsBatchCount(*OVAnalytics::shared())) + " in the facade, " +
               std::to_string(OVAnalyticsInternals::eventsSender(*OVAnalytics::shared())->requestedItemsMaxCount()) + " in the sender";
    }
    std::string uploads() { return std::to_string(collector->received().size()) + " requests"; }
    /// The signature the collector finds on the next events upload.
    std::string nextUploadSignature() {
        auto events = [&] {
            std::vector<Value> found;
            for (auto& record : collector->received()) {
                // Settings requests and reports reach the same collector, so only uploads to the
                // events path are kept.
                if (record.find("path")->stringOr("") == "/events") found.push_back(record);
            }
            return found;
        };
        // Counted before the probe is logged, so that an earlier upload can't be taken for the one
        // this call causes.
        const std::size_t before = events().size();
        // Gives the forced flush something to send; with nothing waiting, there might be no upload
        // to look at.
        OVAnalytics::logEvent("probe");
        settle();
        OVAnalytics::forceFlush();
        if (!waitUntil([&] {
                settle();
                // Must be greater than before, not just above zero: this function runs twice per
                // row, and the second time the first upload is still in the list.
                return events().size() > before;
            })) {
            return "no upload";
        }
        return events().back().find("signature")->stringOr("");
    }

    std::atomic<int> settingsCallbacksRun{0};
    // Stays "none" unless one of the blocks passed to runTest runs and writes its own name here.
    std::string blockRun = "none";
};

TEST_F(RefusedCallsTest, EachRefusedCallLogsOneWarningAndChangesNothing) {
    struct Row {
        const char* name;
        bool withAppName;
        bool started;
        // Runs before the recording logger is installed, so warnings from the preparation don't
        // count against the row.
        std::function<void()> arrange;  // after the launch, before the state is read
        std::function<void()> call;
        std::string line;
        // Called twice, before and after the refused call. It may do work of its own, such as
        // sending an upload, as long as both runs give the same text when nothing has changed.
        std::function<std::string()> state;
    };
    // The rows hold closures that capture this fixture, so they can use its helpers and counters
    // but must not outlive the test.
    const std::vector<Row> rows = {
        {"start without an app name", false, false, [] {}, [] { OVAnalytics::start(); },
         "OVAnalytics.start refused: no app name is configured; call configSetAppName first", road},
        {"start a second time", true, true, [] {}, [] { OVAnalytics::start(); },
         "OVAnalytics.start refused: start was already called; this call changes nothing", road},
        {"an events URL without host", true, true, [] {}, [] { OVAnalytics::configSetAnalyticsURL(url("file:///events")); },
         "OVAnalytics.configSetAnalyticsURL refused: the URL has no host; the events endpoint stays as it was", eventsURL},
        {"a reports URL without host", true, true, [] {}, [] { OVAnalytics::configSetHTTPReporterURL(url("reports")); },
         "OVAnalytics.configSetHTTPReporterURL refused: the URL has no host; the reports endpoint stays as it was",
         reportsURL},
        {"a settings URL without host", true, true, [] {}, [] { OVAnalytics::configSetSettingsURL(url("http:///settings")); },
         "OVAnalytics.configSetSettingsURL refused: the URL has no host; the settings endpoint stays as it was",
         settingsURL},
        {"a batch size of 0", true, true, [] { OVAnalytics::configSetEventsBatchCount(42); },
         [] { OVAnalytics::configSetEventsBatchCount(0); },
         "OVAnalytics.configSetEventsBatchCount refused: 0 is below 1; the batch size stays 42", batchSize},
        {"a negative batch size", true, true, [] {}, [] { OVAnalytics::configSetEventsBatchCount(-3); },
         "OVAnalytics.configSetEventsBatchCount refused: -3 is below 1; the batch size stays 100", batchSize},
        {"no segment list", true, false, [] { OVAnalytics::configSetSegments(std::vector<std::string>{"vip"}); },
         [] { OVAnalytics::configSetSegments(std::nullopt); },
         "OVAnalytics.configSetSegments refused: no segment list was given; the segments stay as they are",
         [] { return describe(OVAnalytics::internalSegments()); }},
        {"no experiment list", true, false,
         [] { OVAnalytics::configSetExperiments(std::vector<Dictionary>{{{"name", Value("e")}, {"variant", Value("A")}}}); },
         [] { OVAnalytics::configSetExperiments(std::nullopt); },
         "OVAnalytics.configSetExperiments refused: no experiment list was given; the experiments stay as they are",
         [] { return describe(OVAnalytics::internalExperiments()); }},
        {"a signing key without public id", true, true, [] {}, [] { OVAnalytics::configSetSigningKey("just-a-secret"); },
         "OVAnalytics.configSetSigningKey refused: the key is not of the form KEY:PUBLIC_ID; uploads go out unsigned",
         [this] { return nextUploadSignature(); }},
        {"a forced flush before start", true, false, [] { OVAnalytics::logEvent("waiting"); },
         [] { OVAnalytics::forceFlush(); },
         "OVAnalytics.forceFlush refused: start has not been called; there is nothing to send yet",
         [this] { return uploads() + ", " + road(); }},
        {"a reports flush before start", true, false, [] {}, [] { OVAnalytics::flushNetworkMonitoring(); },
         "OVAnalytics.flushNetworkMonitoring refused: start has not been called; there is nothing to send yet",
         [this] { return uploads() + ", " + road(); }},
        {"a measured request before start", true, false, [] {},
         [] { OVAnalytics::setRequestWithTask(nullptr, platform::network::URLSessionTaskMetrics{}, Dictionary{}); },
         "OVAnalytics.setRequestWithTask refused: start has not been called; the request is not reported",
         [this] { return uploads() + ", " + road(); }},
        {"a deep link before the first session", true, false, [] {},
         [] { OVAnalytics::logAppAttributionWithDeeplinkURL(url("app://open?utm_source=mail")); },
         "OVAnalytics.logAppAttributionWithDeeplinkURL refused: the first session has not started yet; the link is not "
         "recorded",
         [this] { return uploads() + ", " + road(); }},
        {"stop listening to settings twice", true, true,
         [this] {
             // The first stop is accepted and runs the callback, which is delivered through the
             // main queue; draining that queue puts the call into the count before the first
             // reading. A second stop that ran the callback again would raise the number.
             OVAnalytics::setSettingsCallback([this] { ++settingsCallbacksRun; });
             OVAnalytics::stopListeningToSettingsChanges();
             drainMain();
         },
         [] { OVAnalytics::stopListeningToSettingsChanges(); },
         "OVAnalytics.stopListeningToSettingsChanges refused: it was already called; the callbacks ran then",
         [this] {
             // Drained again, so a callback still queued by the refused call would be counted too.
             drainMain();
             return std::to_string(settingsCallbacksRun.load()) + " callbacks run";
         }},
        {"a test whose variant has no block", true, true,
         [] {
             // Assigns variant B, while the call below offers only an original block and one for
             // A. Neither may step in for B, so the noted block stays "none".
             OVAnalytics::configSetExperiments(
                 std::vector<Dictionary>{{{"name", Value("colour")}, {"variant", Value("B")}, {"trackable", Value(1)}}});
         },
         [this] {
             OVAnalytics::runTest("colour", [this] { blockRun = "original"; },
                                  {{"A", [this] { blockRun = "A"; }}});
         },
         "OVAnalytics.runTest refused: the experiment \"colour\" assigns the variant \"B\", and no block was given for "
         "it; nothing runs",
         [this] { return blockRun; }},
    };

    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A new process for each row keeps the rows independent: one sets the batch size to 42,
        // and the next still finds the starting value of 100 in its message.
        launch(row.withAppName, row.started);
        // These belong to the fixture, which all rows share, and a relaunch doesn't touch them.
        // They are cleared before arrange, which may already change them.
        settingsCallbacksRun = 0;
        blockRun = "none";
        row.arrange();
        // Lets the work queued by arrange finish, so its log lines and effects fall before the
        // first reading and not into the watched part.
        settle();
        // Read before the logger goes in, because reading can log events and force an upload, and
        // lines from that are not the call's.
        const std::string before = row.state();
        auto logger = ovtest::RecordingMessageLogger::install();

        row.call();
        // Lines logged from queued work have to arrive before the recording is looked at.
        settle();

        std::vector<std::string> warnings;
        for (const auto& line : logger->lines()) {
            // Lines of other levels are let through, since a call may log details beside its
            // warning.
            if (line.level.rawValue == MessageLoggingLevel::warning.rawValue) warnings.push_back(line.message);
        }
        // Comparing the whole list catches a missing warning, a second one and a changed wording
        // at once.
        EXPECT_EQ(warnings, std::vector<std::string>{row.line});
        // Recording ends before the state is read again. The null logger replaces the recorder, so
        // the output of that reading goes nowhere.
        tresk::DebugMessageLogger::shared().setLogger(std::make_shared<ConsoleNulLogger>());
        EXPECT_EQ(row.state(), before);
    }
}

// The same inputs taken as they should be log nothing: the lines above come from the refusals.
TEST_F(RefusedCallsTest, AcceptedCallsLogNoWarning) {
    // Started and with an app name, since several of the calls below would be refused before
    // start.
    launch(true, true);
    auto logger = ovtest::RecordingMessageLogger::install();
    OVAnalytics::configSetAnalyticsURL(collector->url("/events"));
    OVAnalytics::configSetHTTPReporterURL(collector->url("/reports"));
    OVAnalytics::configSetSettingsURL(collector->url("/settings"));
    OVAnalytics::configSetEventsBatchCount(1000);
    // An empty list is a list and clears the segments; only a missing one is refused. The same
    // holds for the experiments.
    OVAnalytics::configSetSegments(std::vector<std::string>{});
    OVAnalytics::configSetExperiments(std::vector<Dictionary>{});
    OVAnalytics::configSetSigningKey(kSigningKey);
    OVAnalytics::configSetSigningKey("");
    OVAnalytics::forceFlush();
    OVAnalytics::flushNetworkMonitoring();
    // The first call is the accepted one. Calling it again in this process would log a refusal.
    OVAnalytics::stopListeningToSettingsChanges();
    settle();
    for (const auto& line : logger->lines()) {
        // Each line is checked on its own, so a failure names the message that should not have
        // been a warning.
        EXPECT_NE(line.level.rawValue, MessageLoggingLevel::warning.rawValue) << line.message;
    }
}

}  // namespace
