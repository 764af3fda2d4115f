// The facade's configuration: each operation's effect on the senders and the preference
// suites, the app-group mirror, remote settings steering the road (from the cache and over
// loopback), which source wins, request signing, the typed settings getters, the settings
// measurement event, the sampling rule and the object-runtime selector table.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/foundation/UserDefaults.hpp"
#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/ReachabilitySource.hpp"
#include "platform/objc/MessageSend.hpp"
#include "support/FacadeFixture.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/DB/OVExperimentsManager.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Main/OVAnalyticsSelectors.hpp"
#include "tresk/Main/SettingValueConversion.hpp"
#include "tresk/Main/Settings/OVSettingsHandler.hpp"
#include "tresk/Main/Settings/SettingsMonitoringCollector.hpp"

using namespace tresk;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::URL;
using platform::foundation::Value;

namespace {

// Serves both as the fixture's key and as the key the signing test hands to the library; the two
// have to match for an upload to be recorded as valid.
constexpr const char* kSigningKey = "config-secret:config-public";
constexpr const char* kGroup = "group.config.test";

// The parse result is dereferenced unchecked, so pass only text that is known to parse as a URL.
URL url(const std::string& text) { return *URL::fromString(text); }

/// Records the keys written, in order.
class RecordingDefaults final : public UserDefaultsProtocol {
public:
    // Holds keys alone, without values or the kind of write. A removal is recorded like a write,
    // so a test of the key order does not depend on whether a value was present or absent.
    std::vector<std::string> keys;
    void setInteger(std::int64_t, std::string_view key) override { keys.emplace_back(key); }
    void setBool(bool, std::string_view key) override { keys.emplace_back(key); }
    void setURL(const std::optional<URL>&, std::string_view key) override { keys.emplace_back(key); }
    void setObject(const std::optional<Value>&, std::string_view key) override { keys.emplace_back(key); }
    // Reads find nothing, whatever was written before. Code under test that reads back from this
    // suite therefore behaves as it would with an empty one.
    std::optional<Value> objectForKey(std::string_view) override { return std::nullopt; }
    std::optional<std::string> stringForKey(std::string_view) override { return std::nullopt; }
    std::int64_t integerForKey(std::string_view) override { return 0; }
    bool boolForKey(std::string_view) override { return false; }
    void removeObjectForKey(std::string_view key) override { keys.emplace_back(key); }
    bool synchronize() override { return true; }
    void registerDefaults(const Dictionary&) override {}
};

class OVAnalyticsConfigurationTest : public ovtest::FacadeFixture {
protected:
    // Overrides the fixture's key so that the signatures made in the signing test can be checked
    // against the same text.
    std::string signingKey() const override { return kSigningKey; }

    // The library's own suite. Several values are kept both here and in the group suite, sometimes
    // under different keys: segments are kVQAnalyticsSegments here and kAnalyticsSegments there.
    static UserDefaultsRef library() { return PlatformUserDefaults::ovanalytics(); }
    // The suite that configure() names as the app group. Tests read it to see what was mirrored,
    // usually after draining the analytics queue, because mirror writes can be queued there.
    static UserDefaultsRef group() { return PlatformUserDefaults::suiteNamed(kGroup); }

    /// Settings as if fetched in an earlier run: creation loads and applies them.
    static void cacheSettings(const Dictionary& settings) {
        // Call this before the first use that creates the shared instance, because that is when
        // the stored value is read. A test that has already used the instance calls relaunch()
        // first.
        library()->setObject(Value(settings), OVSettingsHandler::kSettingsData);
    }
    // Points the library at the loopback collector and records its events, but does not start it.
    // Tests use the gap before startAndSettle() to script the collector's answers or to set values
    // of the host's own, which must be in place before the first settings request.
    void configure() {
        OVAnalytics::configSetAppName("config-test", std::string(kGroup));
        OVAnalytics::configSetAnalyticsURL(collector->url("/events"));
        OVAnalytics::configSetSettingsURL(collector->url("/settings"));
        // The callback appends under the mutex because the test body reads the same list and
        // deliveries may come from another thread. It captures the fixture, so it relies on the
        // fixture outliving the deliveries.
        OVAnalytics::setEventCallback([this](const std::string& name, const Dictionary& data, std::int64_t) {
            std::lock_guard lock(eventsMutex);
            events.emplace_back(name, data);
        });
    }
    // Settling after the start lets queued work finish, so that checks made straight afterwards do
    // not race it. A reply from the network may still be on its way, which is why the tests that
    // need one also poll with waitUntil.
    void startAndSettle() {
        OVAnalytics::start();
        settle();
    }
    // Returns a copy of the data of the first event with that name, taken under the lock. An event
    // logged without data gives an empty dictionary, while an event that never came gives nullopt,
    // and the selector test relies on that difference.
    std::optional<Dictionary> eventData(const std::string& name) {
        std::lock_guard lock(eventsMutex);
        for (auto& [eventName, data] : events) {
            if (eventName == name) return data;
        }
        return std::nullopt;
    }
    // Looks the sender up anew on each call. The checks that run after relaunch() need this, since
    // a pointer kept from before would belong to the previous instance.
    static std::shared_ptr<EventsBatchSender> sender() { return OVAnalyticsInternals::eventsSender(*OVAnalytics::shared()); }
    // Reads the URL from the events sender inside the HTTP reporter, which is a different object
    // from the one sender() returns. The analytics URL and the reports URL are therefore checked
    // separately.
    static std::string reportsURL() {
        return OVAnalyticsInternals::httpReporter(*OVAnalytics::shared())->eventsSender()->requestUrl().absoluteString();
    }

    // Guards events; hold it for any access to the list, reads included.
    std::mutex eventsMutex;
    std::vector<std::pair<std::string, Dictionary>> events;
};

// --- Configuration table -------------------------------------------------------------------------

TEST_F(OVAnalyticsConfigurationTest, EachOperationReachesTheSendersAndTheSuites) {
    // The library is configured and started before the table runs, so that each case acts on live
    // senders and not on values stored for later.
    configure();
    startAndSettle();
    auto analytics = OVAnalytics::shared();
    struct Case {
        const char* operation;
        std::function<void()> act;
        std::function<void()> check;
    };
    // The cases share one instance and run in order, and several depend on what an earlier one
    // left behind. Setting no segments is expected to keep the vip of the case before it, and
    // disableDebugMode undoes the case that switched debugging on. Moving or removing a case can
    // break those after it.
    const std::vector<Case> cases = {
        {"configSetTimeInterval", [] { OVAnalytics::configSetTimeInterval(30); },
         [&] {
             // The interval is checked in two places because the instance keeps its own copy and
             // also passes it on to the sender; a change that updates only one of them fails here.
             EXPECT_EQ(OVAnalyticsInternals::timeInterval(*analytics), 30u);
             EXPECT_EQ(sender()->timeIntervalToSend(), 30.0);
         }},
        {"configSetEventsBatchCount below 1", [] { OVAnalytics::configSetEventsBatchCount(0); },
         [&] { EXPECT_EQ(sender()->requestedItemsMaxCount(), 100); }},
        {"configSetEventsBatchCount", [] { OVAnalytics::configSetEventsBatchCount(7); },
         [&] {
             // The previous case asked for 0 and found 100 on the sender, so a count below 1 never
             // becomes an empty batch. A count of 7 is taken as it is, by the instance and the
             // sender alike.
             EXPECT_EQ(OVAnalyticsInternals::eventsBatchCount(*analytics), 7);
             EXPECT_EQ(sender()->requestedItemsMaxCount(), 7);
         }},
        {"configSetSessionTimeout", [] { OVAnalytics::configSetSessionTimeout(1999); },
         [&] { EXPECT_EQ(OVAnalyticsInternals::sessionTimeout(*analytics), 1u); }},
        {"configSetAnalyticsURL without host", [] { OVAnalytics::configSetAnalyticsURL(url("file:///events")); },
         [&] {
             // A file URL has no host and is refused as a whole: both the sender and the group
             // suite still hold the /events address that configure() set.
             EXPECT_EQ(sender()->requestUrl(), collector->url("/events"));
             EXPECT_EQ(group()->objectForKey("kAnalyticsUrl"), Value(collector->url("/events")));
         }},
        {"configSetAnalyticsURL", [&] { OVAnalytics::configSetAnalyticsURL(collector->url("/events2")); },
         [&] {
             EXPECT_EQ(sender()->requestUrl(), collector->url("/events2"));
             EXPECT_EQ(group()->objectForKey("kAnalyticsUrl"), Value(collector->url("/events2")));
         }},
        {"configSetHTTPReporterURL", [&] { OVAnalytics::configSetHTTPReporterURL(collector->url("/reports2")); },
         [&] { EXPECT_EQ(reportsURL(), collector->url("/reports2").absoluteString()); }},
        {"configSetSegments", [] { OVAnalytics::configSetSegments(std::vector<std::string>{"vip"}); },
         [&] {
             // One call has to reach three readers: the library suite, the group suite under its
             // own key, and the getter. The next case passes no list at all, which leaves all of
             // this as it is and does not clear it.
             EXPECT_EQ(library()->objectForKey("kVQAnalyticsSegments"), Value(Array{Value("vip")}));
             EXPECT_EQ(group()->objectForKey("kAnalyticsSegments"), Value(Array{Value("vip")}));
             EXPECT_EQ(OVAnalytics::internalSegments(), std::vector<std::string>{"vip"});
         }},
        {"configSetSegments with none", [] { OVAnalytics::configSetSegments(std::nullopt); },
         [&] { EXPECT_EQ(OVAnalytics::internalSegments(), std::vector<std::string>{"vip"}); }},
        {"configSetExperiments",
         [] {
             // The experiment carries a trackable mark that currentExperiments() does not hand
             // out: three entries go in, and only name and variant come back.
             OVAnalytics::configSetExperiments(std::vector<Dictionary>{
                 {{"name", Value("e")}, {"variant", Value("B")}, {"trackable", Value(1)}}});
         },
         [&] {
             EXPECT_EQ(OVAnalyticsInternals::experimentsManager(*analytics)->experiments().size(), 1u);
             EXPECT_TRUE(group()->objectForKey("kAnalyticsExperiments"));
             ASSERT_TRUE(OVAnalytics::currentExperiments());
             EXPECT_EQ(OVAnalytics::currentExperiments()->at(0),
                       (Dictionary{{"name", Value("e")}, {"variant", Value("B")}}));
         }},
        {"configSetUserID", [] { OVAnalytics::configSetUserID("42"); },
         [&] { EXPECT_EQ(group()->stringForKey("kAnalyticsUserId"), "42"); }},
        {"configSetUserID with none", [] { OVAnalytics::configSetUserID(std::nullopt); },
         [&] {
             // Passing no user ID removes the stored value, and the check covers both suites so
             // that an old ID cannot survive in one of them.
             EXPECT_FALSE(group()->objectForKey("kAnalyticsUserId"));
             EXPECT_FALSE(library()->objectForKey("kAnalyticsUserId"));
         }},
        {"configSetLanguageCode", [] { OVAnalytics::configSetLanguageCode("pt"); },
         [&] {
             EXPECT_EQ(library()->stringForKey("languageCode"), "pt");
             EXPECT_EQ(group()->stringForKey("languageCode"), "pt");
             EXPECT_EQ(OVAnalytics::languageCode(), "pt");
         }},
        {"configSetAllowIDFA", [] { OVAnalytics::configSetAllowIDFA(false); },
         [&] {
             // The refusal is stored as an explicit false, which is not the same as a missing key,
             // and the group suite must hold no advertising ID afterwards.
             EXPECT_EQ(library()->objectForKey("kAnalyticsIDFAAllowed"), Value(false));
             EXPECT_FALSE(group()->objectForKey("kAnalyticsAdvertisingId"));
         }},
        {"configSetDebugModeEnabled", [] { OVAnalytics::configSetDebugModeEnabled(true); },
         [&] {
             // Debug mode must reach two kinds of traffic: the header parameters of the events
             // sender and the request configuration of the settings handler.
             EXPECT_EQ(sender()->basicHeaderParams().at("debug"), Value(true));
             EXPECT_TRUE(OVAnalyticsInternals::settingsHandler(*analytics)->requestConfig()->isDebugModeEnabled());
         }},
        {"disableDebugMode", [] { OVAnalytics::disableDebugMode(); },
         [&] {
             // Switching debugging off removes the header entry altogether; it is not sent as
             // false.
             EXPECT_FALSE(sender()->basicHeaderParams().count("debug"));
             EXPECT_FALSE(OVAnalytics::isDebugModeEnabled());
         }},
        {"configSetSettingsURL without host", [] { OVAnalytics::configSetSettingsURL(url("file:///settings")); },
         [&] { EXPECT_EQ(OVAnalyticsInternals::settingsHandler(*analytics)->requestConfig()->url(), collector->url("/settings")); }},
        {"configSetSigningKey empty", [] { OVAnalytics::configSetSigningKey(""); },
         [&] { EXPECT_FALSE(OVAnalytics::hasDigitalSignature()); }},
        {"configSetSigningKey", [] { OVAnalytics::configSetSigningKey(kSigningKey); },
         [&] { EXPECT_TRUE(OVAnalytics::hasDigitalSignature()); }},
        {"configSetDebugConsoleLogging out of range",
         [] { OVAnalytics::configSetDebugConsoleLogging(static_cast<OVAnalyticsDebugConsoleLoggingType>(7)); },
         [&] { EXPECT_EQ(static_cast<unsigned>(OVAnalytics::consoleLoggingType()), 7u); }},
        {"enableDirectSend", [] { OVAnalytics::enableDirectSend(); }, [&] { EXPECT_TRUE(OVAnalytics::isDirectSendEnabled()); }},
        {"disableAttributeLogging", [] { OVAnalytics::disableAttributeLogging(); },
         [&] { EXPECT_FALSE(OVAnalytics::isAttributeLoggingEnabled()); }},
        {"configSetHTTPReportEnabled while analytics is off",
         [] {
             // Analytics goes off first, so that the reporting switch is flipped while the
             // reporter may not run. The wish is remembered, but the reporter stays undefined
             // until a later case switches analytics on again.
             OVAnalytics::disableAnalytics();
             OVAnalytics::enableHTTPReport();
         },
         [&] {
             EXPECT_TRUE(OVAnalytics::isNetworkMonitoringEnabled());
             EXPECT_EQ(OVAnalyticsInternals::httpReporter(*analytics)->state(), HTTPRequestReporter::State::undefined);
         }},
        {"enableHTTPReport", [] {
             // Analytics has to come back before reporting is asked for, since the previous case
             // showed that the switch alone does not start the reporter.
             OVAnalytics::enableAnalytics();
             OVAnalytics::enableHTTPReport();
         },
         [&] { EXPECT_EQ(OVAnalyticsInternals::httpReporter(*analytics)->state(), HTTPRequestReporter::State::started); }},
        {"disableHTTPReport twice", [] {
             // The second call finds reporting already off and must change nothing, so the state
             // stays paused.
             OVAnalytics::disableHTTPReport();
             OVAnalytics::disableHTTPReport();
         },
         [&] { EXPECT_EQ(OVAnalyticsInternals::httpReporter(*analytics)->state(), HTTPRequestReporter::State::paused); }},
    };
    // SCOPED_TRACE names the operation in any failure, and draining the queue before each check
    // keeps a write from one case from landing during the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        c.act();
        drain(NamedQueues::analytics());  // group writes that follow a queued mirror
        c.check();
    }
}

TEST_F(OVAnalyticsConfigurationTest, ApiKeySetBeforeTheAppNameReachesTheSettingsRequest) {
    OVAnalytics::configSetApiKey("early-key");
    // The handler has no request configuration until an app name is known. The key given earlier
    // must be held until then and put into the configuration when it is built; a key given later
    // must show up in the configuration that already exists.
    auto handler = OVAnalyticsInternals::settingsHandler(*OVAnalytics::shared());
    EXPECT_FALSE(handler->requestConfig());
    OVAnalytics::configSetAppName("config-test");
    ASSERT_TRUE(handler->requestConfig());
    EXPECT_EQ(handler->requestConfig()->apiKey(), "early-key");
    EXPECT_EQ(handler->requestConfig()->appName(), "config-test");
    OVAnalytics::configSetApiKey("later-key");
    EXPECT_EQ(handler->requestConfig()->apiKey(), "later-key");
}

// --- The app-group mirror ------------------------------------------------------------------------

TEST_F(OVAnalyticsConfigurationTest, TheMirrorWritesItsKeysInOrderAndTheSettingsOnlyWhenCached) {
    // The exact sequence is part of what is checked. No app name, group or URL has been set here,
    // and yet all seven keys appear, so an absent value still touches its key in the target suite.
    const std::vector<std::string> order = {"kAnalyticsDeviceId",    "kAnalyticsAppGroupName", "kAnalyticsAppName",
                                            "kAnalyticsUrl",         "kAnalyticsCountryCode",  "kTreskLibVersion",
                                            "kAnalyticsAdvertisingId"};
    auto uncached = std::make_shared<RecordingDefaults>();
    OVAnalyticsInternals::synchronizeSharedDefaults(*OVAnalytics::shared(), uncached);
    EXPECT_EQ(uncached->keys, order);

    // The first half has already created the instance, so a relaunch is needed for the cached
    // settings to be loaded. The only difference they may make is one more key at the end.
    relaunch();
    cacheSettings({{"color", Value("red")}});
    auto cached = std::make_shared<RecordingDefaults>();
    OVAnalyticsInternals::synchronizeSharedDefaults(*OVAnalytics::shared(), cached);
    auto withSettings = order;
    withSettings.emplace_back("kAnalyticsSettingsDictionary");
    EXPECT_EQ(cached->keys, withSettings);
}

TEST_F(OVAnalyticsConfigurationTest, NamingAGroupMirrorsIntoItAndAnAppNameAloneKeepsTheGroup) {
    cacheSettings({{"color", Value("red")}});
    OVAnalytics::configSetAppName("config-test", std::string(kGroup));
    // Mirroring goes through the analytics queue, so the group suite is complete only once that
    // queue has been drained.
    drain(NamedQueues::analytics());
    EXPECT_EQ(group()->stringForKey("kAnalyticsAppName"), "config-test");
    EXPECT_EQ(group()->stringForKey("kAnalyticsAppGroupName"), kGroup);
    EXPECT_EQ(group()->stringForKey("kTreskLibVersion"), "2.2.1");
    EXPECT_EQ(group()->stringForKey("kAnalyticsDeviceId"), OVAnalytics::deviceID());
    EXPECT_EQ(group()->objectForKey("kAnalyticsSettingsDictionary"), Value(Dictionary{{"color", Value("red")}}));
    EXPECT_EQ(group()->stringForKey("kAnalyticsInstallDate"), OVAnalytics::appInstalledDate());

    // A name without a group changes the app name in memory but does not mirror again: the group
    // suite keeps config-test. The user ID set next still arrives there, which shows that the
    // group was not closed by the call.
    OVAnalytics::configSetAppName("renamed");
    OVAnalytics::configSetUserID("7");
    drain(NamedQueues::analytics());
    EXPECT_EQ(OVAnalytics::appName(), "renamed");
    EXPECT_EQ(group()->stringForKey("kAnalyticsUserId"), "7");  // the group stays open
    EXPECT_EQ(group()->stringForKey("kAnalyticsAppName"), "config-test");
}

TEST_F(OVAnalyticsConfigurationTest, LazyInitialisationLoadsTheCacheOnTheAnalyticsQueueAndMirrorsIt) {
    cacheSettings({{"color", Value("red")}});
    OVAnalytics::setIsLazyInitializationAllowed(true);
    // Filled inside the block and checked after it, so that the type is captured before the queued
    // load has had a chance to run.
    std::optional<OVAnalyticsSettingsType> atCreation;
    // The load was queued behind this block, and the queue cannot reach it until the block
    // returns. Calling from the test thread instead would let the load finish before
    // settingsType() is read, and none would then be seen only by luck.
    NamedQueues::analytics()->sync([&] {  // creation on the analytics queue: its queued load waits
        OVAnalytics::configSetAppName("config-test", std::string(kGroup));
        atCreation = OVAnalytics::settingsType();
    });
    EXPECT_EQ(atCreation, OVAnalyticsSettingsType::none);
    // Draining runs the waiting load. The type then changes from none to cache, and the loaded
    // settings must also reach the group suite, although the group was named before they were
    // available.
    drain(NamedQueues::analytics());
    EXPECT_EQ(OVAnalytics::settingsType(), OVAnalyticsSettingsType::cache);
    EXPECT_EQ(group()->objectForKey("kAnalyticsSettingsDictionary"), Value(Dictionary{{"color", Value("red")}}));
}

// --- Remote settings -----------------------------------------------------------------------------

TEST_F(OVAnalyticsConfigurationTest, ASettingsReplyOverLoopbackSteersTheRoadAndTheHostsURLWins) {
    configure();
    // The host sets its segments before the start, so that there is something for the reply's list
    // to replace. That list mixes a string with a number and is refused as a whole, which leaves
    // host in place.
    OVAnalytics::configSetSegments(std::vector<std::string>{"host"});
    const std::string base = collector->baseURL();
    // The reply gives the session timeout in milliseconds: 600000 must come out as 600 seconds.
    // Reporting is switched on by the text true, not by a boolean, and both URLs point back to the
    // collector so that nothing leaves the machine.
    const std::string reply = R"({"log":{"session_timeout":600000,"event_flush_interval":30,"direct_send":true,)"
                              R"("events_batch_count":7},"request_stat_log":"true","request_stat_log_url":")" +
                              base + R"(/settings-reports","api":{"analytics_url":")" + base +
                              R"(/settings-events"},"segments":["remote",1],"experiments":[]})";
    ovtest::Collector::Answer answer;
    answer.body = reply;
    // The answer has to be in place before the start, because the session's first settings request
    // goes out then.
    ASSERT_TRUE(collector->setDefault("/settings", answer));
    startAndSettle();
    // The timeout of 600 occurs only in the reply, so it serves as the sign that the reply has
    // been applied. The main queue is drained on every poll because the wait itself would
    // otherwise hold back work that is queued there.
    ASSERT_TRUE(waitUntil([&] {
        drainMain();
        return OVAnalyticsInternals::sessionTimeout(*OVAnalytics::shared()) == 600;
    }));
    // The timeout may be applied before the other settings, so the queues are settled once more
    // before those are checked.
    settle();
    auto analytics = OVAnalytics::shared();
    EXPECT_EQ(OVAnalyticsInternals::timeInterval(*analytics), 30u);
    EXPECT_EQ(sender()->timeIntervalToSend(), 30.0);
    EXPECT_EQ(sender()->requestedItemsMaxCount(), 7);
    EXPECT_TRUE(OVAnalytics::isDirectSendEnabled());
    EXPECT_EQ(sender()->requestUrl(), collector->url("/events"));  // the host's URL
    EXPECT_EQ(reportsURL(), base + "/settings-reports");           // no host URL: the settings'
    EXPECT_TRUE(OVAnalytics::isNetworkMonitoringEnabled());
    EXPECT_EQ(OVAnalyticsInternals::httpReporter(*analytics)->state(), HTTPRequestReporter::State::started);
    EXPECT_EQ(OVAnalytics::internalSegments(), std::vector<std::string>{"host"});  // a number among the strings
    EXPECT_EQ(OVAnalytics::settingsType(), OVAnalyticsSettingsType::server);
}

// A segment or an experiment that no header could carry (CR, LF or NUL) would fail every later
// settings request: one in a reply is not stored, one stored by an earlier version is not sent.
TEST_F(OVAnalyticsConfigurationTest, HeaderUnsafeSegmentsAndExperimentsNeverStopTheSettingsRequests) {
    // Written straight into the library suite, past the setter that would have dropped the second
    // entry. It must happen before configure(), whose first call creates the instance.
    library()->setObject(Value(Array{Value("stored"), Value("stored\r\nX-Injected: 1")}), "kVQAnalyticsSegments");
    configure();
    ovtest::Collector::Answer answer;
    // In a raw string the backslashes reach the JSON parser, which turns them into a line feed, a
    // carriage return and a NUL. One of three segments and one of three experiments can be carried
    // in a header. The faults sit in a name once and in a variant once, so both parts have to be
    // looked at.
    answer.body = R"({"segments":["remote","bad\nX-Injected: 1","nul\u0000"],)"
                  R"("experiments":[{"name":"e","variant":"B"},{"name":"x\r","variant":"1"},{"name":"f","variant":"\n"}]})";
    ASSERT_TRUE(collector->setDefault("/settings", answer));
    startAndSettle();
    // Keeps only the records for the settings path, in the order received, so that index 0 is the
    // session's own request and index 1 the refresh.
    auto settingsRequests = [&] {
        std::vector<Value> found;
        for (auto& record : collector->received())
            if (record.find("path")->stringOr("") == "/settings") found.push_back(record);
        return found;
    };
    // The server type is reached only when a reply has been taken over, so this wait covers both
    // the request and its answer.
    ASSERT_TRUE(waitUntil([&] {
        drainMain();
        return OVAnalytics::settingsType() == OVAnalyticsSettingsType::server;
    })) << "the first request, with a stored segment no header can carry, never went out";
    settle();
    // The unsafe stored entry is left out and the good one beside it is still sent, so one bad
    // value does not cost the whole header.
    EXPECT_EQ(*settingsRequests().at(0).find("headers")->find("segments"), Value("stored"));
    EXPECT_EQ(OVAnalytics::internalSegments(), std::vector<std::string>{"remote"});
    EXPECT_EQ(OVAnalytics::internalExperiments(), (std::vector<Dictionary>{{{"name", Value("e")}, {"variant", Value("B")}}}));

    // The second request is built from what the reply left in the library, and so shows that the
    // stored lists themselves are clean of the entries dropped above.
    OVAnalytics::refreshSettings();
    std::vector<Value> requests;
    ASSERT_TRUE(waitUntil([&] {
        drainMain();
        requests = settingsRequests();
        return requests.size() == 2;
    })) << "the next settings request was refused";
    // This is a reference into the requests vector, which must stay unchanged while it is used.
    // For the same reason the vector lives outside the polling lambda and is filled by it.
    const Value& headers = *requests.at(1).find("headers");
    EXPECT_EQ(*headers.find("segments"), Value("remote"));
    EXPECT_EQ(*headers.find("experiments"), Value("e:B"));

    // The host's own values are held to the same rule, with one warning a list (the start set
    // the library's own log sink, so the recorder comes in now).
    auto logger = ovtest::RecordingMessageLogger::install();
    // Two of the three segments are unfit and a single warning covers them both. The only
    // experiment is unfit as well, so the stored list becomes empty and does not fall back to the
    // earlier one.
    OVAnalytics::configSetSegments(std::vector<std::string>{"host", "two\nlines", "cr\r"});
    OVAnalytics::configSetExperiments(std::vector<Dictionary>{{{"name", Value("h")}, {"variant", Value("A\r\n")}}});
    EXPECT_EQ(OVAnalytics::internalSegments(), std::vector<std::string>{"host"});
    EXPECT_EQ(OVAnalytics::internalExperiments(), std::vector<Dictionary>{});
    // Counted by level and by a fragment of the text, so other log lines do not disturb the total.
    // The expected 2 is one for each call, not one for each of the three rejected values.
    int warnings = 0;
    for (const auto& line : logger->lines())
        if (line.level.rawValue == MessageLoggingLevel::warning.rawValue && line.message.find("CR, LF or NUL") != std::string::npos) ++warnings;
    EXPECT_EQ(warnings, 2) << "one for the segments, one for the experiments";
}

// Each case is a fresh process: the console switch is stored, the settings cached from an
// earlier run, then the host configures and starts.
TEST_F(OVAnalyticsConfigurationTest, WhichSourceWinsPerSetting) {
    // Each row gives the three sources that compete for a setting: the switches stored by the
    // console, the calls the host makes, and the cached remote settings. An empty dictionary or an
    // empty lambda means that this source says nothing.
    struct Case {
        const char* name;
        Dictionary consoleSwitches;
        std::function<void()> host;
        Dictionary settings;
        std::function<void()> check;
    };
    // The lambdas below take a copy of this URL, so the expected value stays the same in every row
    // that uses it.
    const URL hostURL = collector->url("/events");
    // Precedence differs by setting. Direct send can be switched on remotely but not off, whereas
    // remote reporting wins both ways. A remote session timeout of 1500 replaces the host's 100000
    // and reads as 1 second, while -5 is ignored and leaves 100. For the events URL and the debug
    // switch it is the host that wins.
    const std::vector<Case> cases = {
        {"remote switches direct send on", {}, [] { OVAnalytics::disableDirectSend(); },
         {{"log", Value(Dictionary{{"direct_send", Value(true)}})}}, [] { EXPECT_TRUE(OVAnalytics::isDirectSendEnabled()); }},
        {"remote never switches direct send off", {{"enable_direct_send", Value(true)}}, [] {},
         {{"log", Value(Dictionary{{"direct_send", Value(false)}})}}, [] { EXPECT_TRUE(OVAnalytics::isDirectSendEnabled()); }},
        {"remote reporting 0 beats the console switch", {{"kEnableNetworkMonitoring", Value(true)}}, [] {},
         {{"request_stat_log", Value(0)}}, [] { EXPECT_FALSE(OVAnalytics::isNetworkMonitoringEnabled()); }},
        {"without the key the console switch stays", {{"kEnableNetworkMonitoring", Value(true)}}, [] {},
         {{"other", Value(1)}}, [] { EXPECT_TRUE(OVAnalytics::isNetworkMonitoringEnabled()); }},
        {"remote reporting text beats the host", {}, [] { OVAnalytics::disableHTTPReport(); },
         {{"request_stat_log", Value("Yes")}}, [] { EXPECT_TRUE(OVAnalytics::isNetworkMonitoringEnabled()); }},
        {"remote session timeout replaces the host's", {}, [] { OVAnalytics::configSetSessionTimeout(100000); },
         {{"log", Value(Dictionary{{"session_timeout", Value(1500)}})}},
         [] { EXPECT_EQ(OVAnalyticsInternals::sessionTimeout(*OVAnalytics::shared()), 1u); }},
        {"a negative session timeout is ignored", {}, [] { OVAnalytics::configSetSessionTimeout(100000); },
         {{"log", Value(Dictionary{{"session_timeout", Value(-5)}})}},
         [] { EXPECT_EQ(OVAnalyticsInternals::sessionTimeout(*OVAnalytics::shared()), 100u); }},
        {"a batch size of 0 is ignored", {}, [] { OVAnalytics::configSetEventsBatchCount(50); },
         {{"log", Value(Dictionary{{"events_batch_count", Value(0)}})}},
         [] { EXPECT_EQ(sender()->requestedItemsMaxCount(), 50); }},
        {"the host's events URL wins", {}, [hostURL] { OVAnalytics::configSetAnalyticsURL(hostURL); },
         {{"api", Value(Dictionary{{"analytics_url", Value("http://127.0.0.1:9/remote")}})}},
         [hostURL] { EXPECT_EQ(sender()->requestUrl(), hostURL); }},
        {"remote segments replace the host's", {},
         [] { OVAnalytics::configSetSegments(std::vector<std::string>{"host"}); },
         {{"segments", Value(Array{Value("remote")})}},
         [] { EXPECT_EQ(OVAnalytics::internalSegments(), std::vector<std::string>{"remote"}); }},
        {"the host's later debug switch wins", {{"kEnableAnalyticsDebugMode", Value(true)}},
         [] { OVAnalytics::disableDebugMode(); }, {{"other", Value(1)}},
         [] { EXPECT_FALSE(sender()->basicHeaderParams().count("debug")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The order in this loop matters. The relaunch comes first, then the stored switches and
        // the cache, because configSetAppName creates the instance that reads them. The host's
        // calls follow on the living instance, and the check looks at what is left after the start
        // has settled.
        relaunch();
        for (const auto& [key, value] : c.consoleSwitches) library()->setObject(value, key);
        cacheSettings(c.settings);
        OVAnalytics::configSetAppName("config-test");
        OVAnalytics::configSetAnalyticsURL(collector->url("/events"));
        OVAnalytics::configSetSettingsURL(collector->url("/settings"));
        c.host();
        OVAnalytics::start();
        settle();
        c.check();
    }
}

// --- Signing ---------------------------------------------------------------------------------------

TEST_F(OVAnalyticsConfigurationTest, SigningOnAndOffShowsInTheUploadHeaders) {
    configure();
    OVAnalytics::configSetSigningKey(kSigningKey);
    startAndSettle();
    OVAnalytics::logEvent("signed");
    // The event has to be through the queues before the flush, which would otherwise find nothing
    // to send. The flush spares the test from waiting for the send interval.
    settle();
    OVAnalytics::forceFlush();
    ASSERT_TRUE(collector->waitForRequests(1));
    // The first request the collector sees may be the one for settings, so waiting for a count of
    // requests is not enough. Uploads are picked by path and awaited separately.
    auto uploads = [&] {
        std::vector<Value> result;
        for (auto& record : collector->received()) {
            if (record.find("path")->stringOr("") == "/events") result.push_back(record);
        }
        return result;
    };
    ASSERT_TRUE(waitUntil([&] { return !uploads().empty(); }));
    EXPECT_EQ(uploads().back().find("signature")->stringOr(""), "valid");

    // The reply to the first upload is handled before the next one is asked for.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !sender()->isSending();
    }));
    // The number of uploads so far is kept so that the wait below ends only on a new one. Without
    // it back() could return the signed upload again.
    const std::size_t before = uploads().size();
    // An empty key switches signing off on the running instance. The next upload must then lack
    // the header altogether, not carry an empty or stale signature.
    OVAnalytics::configSetSigningKey("");
    OVAnalytics::logEvent("unsigned");
    settle();
    OVAnalytics::forceFlush();
    ASSERT_TRUE(waitUntil([&] { return uploads().size() > before; }));
    EXPECT_EQ(uploads().back().find("signature")->stringOr(""), "missing");
    EXPECT_FALSE(uploads().back().find("headers")->find("X-Ov-Signature"));
}

// --- Typed getters ---------------------------------------------------------------------------------

TEST_F(OVAnalyticsConfigurationTest, AForcedVariantWinsOverTheCacheAndEachGetterKeepsItsType) {
    // The getters look in the forced variant first and in the cache second, key by key. The title
    // is in both and comes out as forced, while count is only in the cache and is still found.
    cacheSettings({{"title", Value("cached")},
                   {"count", Value(5)},
                   {"ratio", Value(0.25)},
                   {"link", Value("https://example.org/x")},
                   {"list", Value(Array{Value(1)})},
                   {"flag", Value(true)}});
    // Holds the home entry as a real URL value, in contrast to the cached link, which is text. The
    // pair shows that the stored type decides what the URL getters return.
    library()->setObject(Value(Dictionary{{"title", Value("forced")}, {"home", Value(url("https://example.org/home"))}}),
                         "Settings_With_Selected_Variant_Key");
    EXPECT_EQ(OVAnalytics::stringForKey("title"), "forced");
    EXPECT_EQ(OVAnalytics::integerForKey("count"), 5);
    // A boolean counts as a number here and reads as 1, but the fraction and the text below give
    // nothing rather than a rounded or a zero value.
    EXPECT_EQ(OVAnalytics::integerForKey("flag"), 1);
    EXPECT_EQ(OVAnalytics::doubleForKey("ratio"), 0.25);
    EXPECT_EQ(OVAnalytics::floatForKey("ratio"), 0.25f);
    EXPECT_FALSE(OVAnalytics::integerForKey("ratio"));  // a fraction does not convert
    EXPECT_FALSE(OVAnalytics::integerForKey("title"));
    // The key exists but holds a number, and the caller's default is returned just as it would be
    // for a missing key. No number is turned into text.
    EXPECT_EQ(OVAnalytics::stringForKey("count", "fallback"), "fallback");
    EXPECT_EQ(OVAnalytics::arrayForKey("list"), Array{Value(1)});
    EXPECT_FALSE(OVAnalytics::dictionaryForKey("list"));
    EXPECT_EQ(OVAnalytics::dictionaryForKey("list", Dictionary{{"d", Value(1)}}), (Dictionary{{"d", Value(1)}}));
    // An empty default is passed on as it is, so a caller of this form must still be ready for no
    // value.
    EXPECT_EQ(OVAnalytics::arrayForKey("missing", std::optional<Array>()), std::nullopt);
    // Text is never turned into a URL; only a stored URL value is one.
    EXPECT_FALSE(OVAnalytics::urlForKey("link"));
    EXPECT_EQ(OVAnalytics::URLForKey("link", url("https://default.example")), url("https://default.example"));
    EXPECT_EQ(OVAnalytics::urlForKey("home"), url("https://example.org/home"));
    EXPECT_EQ(OVAnalytics::objectForKey("missing"), std::nullopt);
}

TEST_F(OVAnalyticsConfigurationTest, BoolGetterReadsNumbersAndTextAsThePlatformDoes) {
    struct Case {
        Value value;
        // Empty means that the value cannot be read as a boolean at all, which is the case for
        // arrays and dictionaries. Only then does the caller's default apply.
        std::optional<bool> expected;
    };
    // Numbers are true unless they are zero, so 0.5 is true. Text goes by its first telling
    // character after blanks, a sign and leading zeros: "  +007" reaches the 7 and is true, while
    // "0.5" stops at the point and is false. Text that fits nothing is false and not empty, as x1
    // shows.
    const std::vector<Case> cases = {
        {Value(true), true},      {Value(false), false},    {Value(0), false},      {Value(2), true},
        {Value(0.5), true},       {Value("true"), true},    {Value("Yes"), true},   {Value("no"), false},
        {Value("  +007"), true},  {Value("-1"), true},      {Value("000"), false},  {Value("0.5"), false},
        {Value("false"), false},  {Value(""), false},       {Value(" t"), true},    {Value("x1"), false},
        {Value(Array{}), std::nullopt}, {Value(Dictionary{}), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.debugDescription());
        // The stored dictionary is replaced for each case without a relaunch, so the getter has to
        // read the suite on every call. A copy kept in memory would fail from the second differing
        // case on.
        library()->setObject(Value(Dictionary{{"key", c.value}}), "Settings_With_Selected_Variant_Key");
        EXPECT_EQ(OVAnalytics::boolForKey("key"), c.expected);
        // The default is true on purpose: a stored false must come back as false, and only the
        // array and the dictionary may yield the default.
        EXPECT_EQ(OVAnalytics::boolForKey("key", true), c.expected.value_or(true));
    }
    EXPECT_EQ(OVAnalytics::boolForKey("absent"), std::nullopt);
}

TEST_F(OVAnalyticsConfigurationTest, ReadingASettingRecordsParticipationInTheExperimentsThatNameIt) {
    // The settings list ties the experiment to the key color. Reading that key is what counts as
    // taking part, and being configured is not enough.
    OVAnalytics::configSetExperiments(std::vector<Dictionary>{{{"name", Value("color_test")},
                                                               {"variant", Value("B")},
                                                               {"trackable", Value(1)},
                                                               {"settings", Value(Array{Value("color")})}}});
    auto before = OVAnalyticsInternals::experimentsManager(*OVAnalytics::shared())->activeExperiments();
    // The name may be missing from the map or be present with false, and both mean that the device
    // has not taken part yet. The count check comes first because at() throws for a missing key.
    EXPECT_FALSE(before.count("color_test") && before.at("color_test"));
    // The result is ignored because only the side effect matters. The test stores no value for
    // color, so the lookup itself records participation, whether or not it finds something.
    OVAnalytics::stringForKey("color");
    auto after = OVAnalyticsInternals::experimentsManager(*OVAnalytics::shared())->activeExperiments();
    ASSERT_TRUE(after.count("color_test"));
    EXPECT_TRUE(after.at("color_test"));
}

// --- Settings measurement --------------------------------------------------------------------------

TEST_F(OVAnalyticsConfigurationTest, ASettingsRequestOverLoopbackIsMeasuredAsAnEvent) {
    configure();
    ovtest::Collector::Answer answer;
    answer.body = R"({"color":"red","segments":[],"experiments":[]})";
    ASSERT_TRUE(collector->setDefault("/settings", answer));
    // Groups the recorded measurement events by their request_index, under the lock, and returns a
    // copy that can be read freely. Events without an index are skipped, and a later event with
    // the same index replaces the earlier one.
    auto measurements = [&] {
        std::map<std::int64_t, Dictionary> byIndex;
        std::lock_guard lock(eventsMutex);
        for (auto& [name, data] : events) {
            auto index = data.find("request_index");
            if (name == "ov_settings_monitoring" && index != data.end()) byIndex[index->second.int64Value().value_or(0)] = data;
        }
        return byIndex;
    };
    // Creation took the first measurement, of the start-up and the cache load (empty here); it
    // is recorded once the road is built. The session's fetch is the second.
    auto monitor = OVAnalyticsInternals::settingsMonitor(*OVAnalytics::shared());
    EXPECT_EQ(monitor->requestIndex(), 1);
    startAndSettle();
    // Two things must hold before the refresh below: the event of the session's fetch has arrived,
    // and the handler has let go of its request. Checking the event alone could start the refresh
    // while the old request is still there.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return measurements().count(2) && !OVAnalyticsInternals::settingsHandler(*OVAnalytics::shared())->settingsRequest();
    }));
    ASSERT_TRUE(measurements().count(1));
    auto startUp = measurements().at(1);
    // The start-up measurement covers creation and the cache read and ends where a fetch begins.
    // That is why it has a fetch_start but no response status, and why an empty cache is reported
    // as a miss.
    for (const char* key : {"sdk_init_start", "sdk_init_end", "cache_read_start", "fetch_start"}) {
        EXPECT_TRUE(startUp.count(key)) << key << " in " << Value(startUp).debugDescription();
    }
    EXPECT_EQ(startUp.at("local_cache_hit_status"), Value("miss"));
    EXPECT_FALSE(startUp.count("response_status"));

    // Once the session's own fetch is over (a refresh while it runs measures only its tail).
    OVAnalytics::refreshSettings();
    // Read right after the refresh, which has already opened the new measurement, so this is the
    // index its event will carry. Reading it later could pick up another one.
    const auto refresh = monitor->requestIndex();
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return measurements().count(refresh) > 0;
    }));
    auto data = measurements().at(refresh);
    // A refresh measures a complete request with its end and status, but none of the start-up
    // marks, which belong to the first measurement alone.
    for (const char* key : {"fetch_start", "end", "response_status", "request_index", "app_visibility", "device_model"}) {
        EXPECT_TRUE(data.count(key)) << key << " in " << Value(data).debugDescription();
    }
    for (const char* key : {"sdk_init_start", "sdk_init_end"}) EXPECT_FALSE(data.count(key)) << key;
    EXPECT_EQ(data.at("app_visibility"), Value("visible"));
    // The expected number is built from a 64-bit integer, matching how the status is recorded, and
    // not from text or a fraction.
    EXPECT_EQ(data.at("response_status"), Value::number(std::int64_t{200}));
    EXPECT_EQ(OVAnalytics::stringForKey("color"), "red");
}

TEST_F(OVAnalyticsConfigurationTest, RefreshingWhileARequestRunsStartsANewMeasurementButNoSecondRequest) {
    configure();
    startAndSettle();
    auto settingsRequests = [&] {
        std::size_t count = 0;
        // Adds the comparison itself, which is 1 for a settings request and 0 for any other path.
        for (auto& record : collector->received()) count += record.find("path")->stringOr("") == "/settings";
        return count;
    };
    ASSERT_TRUE(waitUntil([&] { return settingsRequests() == 1; }));  // the session's own, answered "{}"
    // The handler keeps its request for a while after the collector has answered. A refresh made
    // in that time would join the old request, and the counts below would be off by one.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !OVAnalyticsInternals::settingsHandler(*OVAnalytics::shared())->settingsRequest();
    }));
    ovtest::Collector::Answer slow;
    slow.body = R"({"color":"blue","segments":[],"experiments":[]})";
    // The delay of 0.3 keeps the first refresh's request open while the second refresh is asked
    // for. With an immediate answer the second could find no request running and would be free to
    // start one.
    slow.delay = 0.3;
    ASSERT_TRUE(collector->script("/settings", {slow}));
    auto monitor = OVAnalyticsInternals::settingsMonitor(*OVAnalytics::shared());
    const auto index = monitor->requestIndex();
    OVAnalytics::refreshSettings();
    OVAnalytics::refreshSettings();
    // Each refresh opens a measurement of its own, even when it joins a request that is already
    // running, so two calls raise the index by 2.
    EXPECT_EQ(monitor->requestIndex(), index + 2);
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return OVAnalytics::stringForKey("color") == std::optional<std::string>("blue");
    }));
    // The total is the session's own request plus one for the two refreshes; a second request from
    // the second refresh would make it 3.
    EXPECT_EQ(settingsRequests(), 2u);
}

// --- Sampling ----------------------------------------------------------------------------------------

TEST(OVAnalyticsSampling, BucketsComeFromTheLastFourHexDigits) {
    struct Case {
        const char* deviceID;
        std::int64_t bucket;
    };
    // The last four characters are read as a hexadecimal number and reduced modulo 10000: ffff is
    // 65535 and gives 5535, 270f gives 9999, and 2710 is 10000 and wraps to 0. Shorter IDs use
    // what they have, so abc gives 2748. A tail with other letters, such as 12zz, gives 0 and not
    // the value of its valid start, and a leading sign does not make the bucket negative.
    const std::vector<Case> cases = {
        {"0000-ffff", 5535}, {"abc", 2748}, {"device-12zz", 0}, {"", 0}, {"x-270f", 9999},
        {"x-2710", 0},       {"-fff", 4095}, {"+0a", 10},      {"ABCD", 3981},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.deviceID);
        EXPECT_EQ(OVAnalytics::sampleBucket(c.deviceID), c.bucket);
    }
}

TEST_F(OVAnalyticsConfigurationTest, SamplingRunsTheActionsOnlyInsideTheDevicesBucket) {
    const std::int64_t bucket = OVAnalytics::sampleBucket(OVAnalytics::deviceID());
    struct Case {
        std::int64_t size;
        bool runs;
    };
    // The actions run when the bucket is smaller than the sample size. A device in bucket 5535 is
    // outside a sample of 5535 and inside one of 5536. Buckets end at 9999, so 10000 takes in
    // every device and 20000 adds nothing.
    const std::vector<Case> cases = {
        {bucket, false}, {bucket + 1, true}, {10000, true}, {20000, true}, {0, bucket == 0}, {-3, bucket == 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        bool ran = false;
        // The action is expected to have run by the time the call returns, since the flag is a
        // local that is checked straight away.
        OVAnalytics::sampleWithSampleSize(c.size, [&] { ran = true; });
        EXPECT_EQ(ran, c.runs);
    }
}

// --- Selectors ---------------------------------------------------------------------------------------

TEST_F(OVAnalyticsConfigurationTest, EverySelectorOfTheInterfaceResolvesToAnOperation) {
    // The names are compared as text, colons included, so a wrong number of arguments makes a
    // different selector. A selector added to the interface should be added here too, because the
    // loop checks only what is listed.
    const std::vector<std::string> selectors = {
        "internalSegments", "currentExperiments", "LocationChangedNotification", "CountryCodeChangedNotification",
        "isLazyInitializationAllowed", "setIsLazyInitializationAllowed:", "isRemoteNotificationTokenCollectingAllowed",
        "setIsRemoteNotificationTokenCollectingAllowed:", "appName", "deviceID", "sessionID", "sessionHeader",
        "languageCode", "appInstalledDate", "internalExperiments", "settings", "settingsType", "isDebugModeEnabled",
        "isAnalyticsEnabled", "isNetworkMonitoringEnabled", "isDirectSendEnabled", "isAttributeLoggingEnabled",
        "hasDigitalSignature", "isRevenueTrackingEnabled", "consoleLoggingType", "logEvent:", "logEvent:data:",
        "logEvent:data:duration:", "logAttribute:value:", "logAttribute:value:type:",
        "logAppAttributionWithDeeplinkURL:", "logOpenWithElementData:", "logOpenWithAdditionalProperties:elementData:",
        "logOpenWithAdditionalProperties:additionalIDs:elementData:", "logClickWithElementData:",
        "logClickWithAdditionalProperties:elementData:", "logClickWithAdditionalProperties:additionalIDs:elementData:",
        "runTest:withOriginal:experimentVariant:",
        "updateForceChangedExperimentsIfNeeded", "experimentVariantForName:", "start", "forceFlush",
        "flushNetworkMonitoring", "applyDefaultHandlingForCustomHTTPProtocol", "enableAnalytics", "disableAnalytics",
        "enableDebugMode", "disableDebugMode",
        "enableHTTPReport", "disableHTTPReport", "enableDirectSend", "disableDirectSend", "enableRevenueTracking",
        "disableRevenueTracking", "enableAttributeLogging", "disableAttributeLogging", "configSetAppName:",
        "configSetAppName:groupName:", "configSetUserID:", "configSetApiKey:", "configSetSegments:",
        "configSetExperiments:", "configSetLanguageCode:", "configSetAllowIDFA:", "configSetTimeInterval:",
        "configSetSessionTimeout:", "configSetAnalyticsURL:", "configSetHTTPReporterURL:", "configSetSettingsURL:",
        "configSetSubscriptionStatus:", "configSetEventsBatchCount:", "configSetDebugModeEnabled:",
        "configSetRevenueDebugEnabled:", "configSetDirectSendEnabled:", "configSetHTTPReportEnabled:",
        "configSetAttributeLoggingEnabled:", "configSetAnalyticsEnabled:", "configSetSigningKey:",
        "configSetRevenueTracking:", "configSetDebugConsoleLogging:", "setSettingsCallback:", "setEventCallback:",
        "setAttributeCallback:", "setSessionIDCallback:", "setRequestWithTask:metrics:additionalParams:",
        "refreshSettings", "stopListeningToSettingsChanges", "objectForKey:", "stringForKey:",
        "stringForKey:defaultValue:", "arrayForKey:", "arrayForKey:defaultValue:", "dictionaryForKey:",
        "dictionaryForKey:defaultValue:", "integerForKey:defaultValue:", "floatForKey:defaultValue:",
        "doubleForKey:defaultValue:", "boolForKey:defaultValue:", "urlForKey:", "URLForKey:defaultValue:",
        "sampleWithSampleSize:actions:", "countryCode", "locationInfo", "migrateIfNeededFor:",
    };
    auto* cls = OVAnalyticsSelectors::runtimeClass();
    // This asks whether an entry exists and does not call it, so all the names can be tried
    // without side effects. The sends further down check a few of them for real.
    for (const auto& selector : selectors) EXPECT_TRUE(cls->instancesRespondToSelector(selector)) << selector;

    // Arguments cross as the entries take them; an absent dictionary is sent as empty.
    auto receiver = OVAnalyticsSelectors::receiver();
    configure();
    // The template arguments spell out the types that cross the call. They are given explicitly
    // because a literal would otherwise be passed as a character pointer and not as the string the
    // entry takes.
    platform::objc::send<void, std::string>(receiver, "configSetAppName:", "from-runtime");
    EXPECT_EQ(platform::objc::send<std::string>(receiver, "appName"), "from-runtime");
    startAndSettle();
    platform::objc::send<void, std::string, std::optional<Dictionary>>(receiver, "logEvent:data:", "bare", std::nullopt);
    // Manual openings and taps carry only the parts given, in auto-tracking's element format.
    const Dictionary element{{"name", Value("Buy")}, {"type", Value(1)}};
    platform::objc::send<void, Dictionary>(receiver, "logOpenWithElementData:", element);
    // This entry takes its first dictionary as an optional and the element as a plain one, so the
    // types differ from those of the call above even though both arguments are dictionaries.
    platform::objc::send<void, std::optional<Dictionary>, Dictionary>(
        receiver, "logClickWithAdditionalProperties:elementData:", Dictionary{{"plan", Value("gold")}}, element);
    settle();
    EXPECT_EQ(eventData("bare"), Dictionary{});
    auto open = eventData("ov_open");
    auto click = eventData("ov_click");
    // Both events must exist before they are dereferenced below; the assertion ends the test here
    // if one of them is missing.
    ASSERT_TRUE(open && click);
    EXPECT_EQ(open->at("element"), Value(element));
    // A part that was not passed leaves no key behind, not an empty dictionary, so a reader of the
    // event can tell the two apart.
    EXPECT_FALSE(open->count("additional_properties") || open->count("additional_ids"));
    EXPECT_EQ(click->at("element"), Value(element));
    EXPECT_EQ(click->at("additional_properties"), Value(Dictionary{{"plan", Value("gold")}}));
    EXPECT_FALSE(click->count("additional_ids"));
}

TEST_F(OVAnalyticsConfigurationTest, TheSwitchesAndNotificationNamesDoNotCreateTheInstance) {
    // The standard suite is used as a probe, since creating the instance leaves a mark there that
    // can be read without touching the library.
    auto standard = platform::foundation::UserDefaults::standard();
    OVAnalytics::setIsLazyInitializationAllowed(false);
    EXPECT_FALSE(OVAnalytics::isLazyInitializationAllowed());
    EXPECT_EQ(OVAnalytics::LocationChangedNotification(), "kVQLocationChangedNotification");
    EXPECT_EQ(OVAnalytics::CountryCodeChangedNotification(), "kVQCountryCodeChangedNotification");
    EXPECT_TRUE(OVAnalytics::isRemoteNotificationTokenCollectingAllowed());
    OVAnalytics::migrateIfNeededFor(kGroup);
    // Creation stamps the data version into the standard suite.
    EXPECT_FALSE(standard->objectForKey("lib_data_version_key"));
    // This getter does need the instance and so creates it. The mark that was absent before is
    // then present, which proves that the earlier check was looking at a key that creation really
    // writes.
    EXPECT_FALSE(OVAnalytics::isDebugModeEnabled());
    EXPECT_TRUE(standard->objectForKey("lib_data_version_key"));
}

TEST_F(OVAnalyticsConfigurationTest, SettingsCallbacksRunOnceWhenListeningStops) {
    int calls = 0;
    // The callback holds a reference to a local counter, so it must be gone before the test ends.
    // The count of 0 at the end confirms that the handler has dropped it.
    OVAnalytics::setSettingsCallback([&] { ++calls; });
    OVAnalytics::stopListeningToSettingsChanges();
    // The second stop finds no callback left. It must neither fail nor run the first one again,
    // which would raise the count to 2.
    OVAnalytics::stopListeningToSettingsChanges();
    drainMain();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(OVAnalyticsInternals::settingsHandler(*OVAnalytics::shared())->settingsCallbacksCount(), 0u);
}

}  // namespace
