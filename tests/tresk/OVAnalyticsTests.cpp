// The facade end to end on the simulated platform: creation, start-up, the event road into the
// repository and out to the loopback collector, sessions across the background and the
// lifecycle events, on the manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/foundation/UUID.hpp"
#include "platform/network/FakeReachabilitySource.hpp"
#include "platform/network/ReachabilitySource.hpp"
#include "platform/objc/Runtime.hpp"
#include "platform/uikit/ApplicationDriver.hpp"
#include "platform/uikit/UIApplication.hpp"
#include "platform/uikit/UIViewController.hpp"
#include "platform/uikit/UIWindow.hpp"
#include "support/FacadeFixture.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/DB/DataRepository.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/EventHeader.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"
#include "tresk/Main/DefaultEvents/AnalyticsHistoryManager.hpp"
#include "tresk/Main/HttpReporter/HTTPRequestReporter.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"

using namespace tresk;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::uikit::ApplicationDriver;

namespace {

// This constant is both returned by signingKey() to the fixture and set on the facade by
// configured(). The upload test expects the collector to report the signature as "valid", so both
// uses must stay the same key.
constexpr const char* kSigningKey = "facade-secret:facade-public";

// Tests normally call configured(), add their own switches or early calls, then call
// startAndSettle(). What happened is then read from three places: the names seen by the callback,
// the events in the repository, and the requests the collector received.
class OVAnalyticsTest : public ovtest::FacadeFixture {
protected:
    std::string signingKey() const override { return kSigningKey; }

    /// A configured facade that records every event name its callback sees.
    std::shared_ptr<OVAnalytics> configured() {
        // The facade is configured but not started, so a test can still log, post lifecycle moves
        // or change settings before the event road exists.
        auto analytics = OVAnalytics::shared();
        analytics->configSetAppName("facade-test");
        analytics->configSetSigningKey(kSigningKey);
        analytics->configSetAnalyticsURL(collector->url("/events"));
        // The callback may run on another thread than the test body, so names is touched under
        // namesMutex here and in takeNames(). The lambda keeps a pointer to the fixture; a test
        // that sets its own event callback replaces this one, and names then stays empty.
        analytics->setEventCallback([this](const std::string& name, const Dictionary&, std::int64_t) {
            std::lock_guard lock(namesMutex);
            names.push_back(name);
        });
        return analytics;
    }
    /// Starts the facade and lets the first session and what it queued run.
    void startAndSettle(OVAnalytics& analytics) {
        analytics.start();
        // start() leaves work on queues, so a test that read the session or the repository without
        // settling could see them half built.
        settle();
    }

    // Hands over the names gathered since the last call and leaves the list empty. A test can
    // therefore call it once just to discard earlier names, then compare the next batch exactly.
    std::vector<std::string> takeNames() {
        std::lock_guard lock(namesMutex);
        return std::exchange(names, {});
    }
    // Goes through the internals to the repository, which is null until a successful start(), so
    // call this only after that.
    static std::vector<std::shared_ptr<Event>> storedEvents(OVAnalytics& analytics) {
        return OVAnalyticsInternals::dataRepository(analytics)->fetchEventsWith(FetchParameters());
    }
    /// The last ten stored events in the order they were stored (the manual clock gives them
    /// one timestamp, so the navigation history's event ids give the order).
    static std::vector<std::shared_ptr<Event>> lastStored(OVAnalytics& analytics) {
        std::vector<std::shared_ptr<Event>> result;
        auto events = storedEvents(analytics);
        // The outer loop follows the history and the inner one looks up the matching event, so the
        // result takes the history's order and not the fetch order. An ID whose event has left the
        // repository, for example after an upload, matches nothing and is skipped.
        for (auto& id : OVAnalyticsInternals::analyticsHistoryManager(analytics)->previousEventIDs()) {
            for (auto& event : events) {
                if (event->objectID().uuidString() == id) result.push_back(event);
            }
        }
        return result;
    }
    static std::vector<std::string> storedNames(OVAnalytics& analytics) {
        std::vector<std::string> result;
        for (auto& event : lastStored(analytics)) result.push_back(event->eventName());
        return result;
    }
    static Dictionary payload(const Event& event) {
        auto parsed = platform::foundation::JSONSerialization::jsonObject(event.data());
        // Data that is missing, unparsable or not a JSON object gives an empty dictionary. A
        // following at() then throws and fails the test, while count() simply reports 0.
        return parsed.ok() && parsed.value().asDictionary() ? *parsed.value().asDictionary() : Dictionary{};
    }
    /// Every uploaded event, as (event_type, event_id, session_id, data).
    struct Uploaded {
        std::string type, id, session;
        Value data;
    };
    // Flattens the uploads: a request body is an array of groups, each with one header and a list
    // of events, and the header's session ID is copied onto every event of its group. Requests are
    // read in the collector's order, and an event sent twice appears twice.
    std::vector<Uploaded> uploadedEvents() {
        std::vector<Uploaded> result;
        for (auto& record : collector->received()) {
            const Value* json = record.find("json");
            // A request whose record holds no JSON array has no groups to read, so it adds nothing
            // instead of failing the test here.
            if (!json || !json->asArray()) continue;
            for (auto& group : *json->asArray()) {
                std::string session = group.find("header") ? group.find("header")->find("session_id")->stringOr("") : "";
                if (!group.find("events")) continue;
                for (auto& event : *group.find("events")->asArray()) {
                    // The event type is read without a check, so an uploaded event must have one;
                    // a missing ID becomes an empty string and missing data a default Value.
                    result.push_back({event.find("event_type")->stringOr(""),
                                      event.find("event_id") ? event.find("event_id")->stringOr("") : "", session,
                                      event.find("data") ? *event.find("data") : Value()});
                }
            }
        }
        return result;
    }

    std::mutex namesMutex;
    std::vector<std::string> names;
};

// Works on its own copy of the list and keeps the order of what remains. Tests use it to leave out
// events whose place in the sequence is not fixed, so that the rest can be compared exactly.
std::vector<std::string> without(std::vector<std::string> names, const std::set<std::string>& dropped) {
    std::erase_if(names, [&](const std::string& name) { return dropped.count(name) > 0; });
    return names;
}

}  // namespace

TEST_F(OVAnalyticsTest, LoggedEventIsStoredUnderTheSessionHeaderAndUploadedGzippedAndSigned) {
    auto analytics = configured();
    startAndSettle(*analytics);
    ASSERT_FALSE(analytics->sessionID().empty());
    // This pins just one property of the session ID's format, the underscore in it, and not the
    // parts around it.
    EXPECT_NE(analytics->sessionID().find('_'), std::string::npos);

    analytics->logEvent("purchase", Dictionary{{"sku", Value("A-1")}, {"price", Value(4.5)}});
    // Logging is asynchronous: without the drain the search below could run before the event is
    // stored.
    drainAnalytics();
    std::shared_ptr<Event> purchase;
    for (auto& event : storedEvents(*analytics)) {
        if (event->eventName() == "purchase") purchase = event;
    }
    // Both pointers are asserted before use, since a failed EXPECT would let the test go on and
    // dereference null.
    ASSERT_TRUE(purchase);
    ASSERT_TRUE(purchase->header());
    // The header is what ties an event to its session; the same ID is checked again below on the
    // uploaded copy.
    EXPECT_EQ(purchase->header()->sessionId(), analytics->sessionID());
    EXPECT_EQ(payload(*purchase).at("sku"), Value("A-1"));

    ApplicationDriver::resignActive();  // asks for an upload at once
    ASSERT_TRUE(collector->waitForRequests(1));
    auto record = collector->received().at(0);
    EXPECT_EQ(*record.find("gzip_ok"), Value(true));
    EXPECT_EQ(record.find("signature")->stringOr(""), "valid");
    EXPECT_EQ(*record.find("shape_ok"), Value(true));
    // The upload also carries the start-up events, so the purchase is searched for by type; the
    // flag catches the case where the loop never meets it.
    bool found = false;
    for (auto& event : uploadedEvents()) {
        if (event.type == "purchase") {
            found = true;
            EXPECT_EQ(event.session, analytics->sessionID());
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(OVAnalyticsTest, CallsBeforeStartAreReplayedInOrderThenTheDatabaseState) {
    auto analytics = configured();
    for (int i = 0; i < 3; ++i) analytics->logEvent("early_" + std::to_string(i));
    EXPECT_TRUE(takeNames().empty()) << "no callback before the road is built";
    // The repository is built by start(), so its absence shows that the early calls are being held
    // outside the database.
    EXPECT_FALSE(OVAnalyticsInternals::dataRepository(*analytics));

    startAndSettle(*analytics);
    auto stored = storedNames(*analytics);
    // The first session's own events come first, then the replay (the start-up settings
    // measurement was taken at creation, before the host's calls), then the database state.
    std::vector<std::string> expected{"app_install", "app_open", "ov_settings_monitoring", "early_0",
                                      "early_1",     "early_2",  "data_base_state"};
    // "app_become_active" is removed before comparing because it comes from a lifecycle
    // notification, and the test does not fix its place among the session's events.
    EXPECT_EQ(without(stored, {"app_become_active"}), expected);
    for (auto& event : storedEvents(*analytics)) {
        EXPECT_EQ(event->header()->sessionId(), analytics->sessionID());
        if (event->eventName() != "data_base_state") continue;
        auto data = payload(*event);
        // The counts are 0 although other events of this session come before this one in the
        // stored order. They describe the database as it was found, not its content at the moment
        // this event is stored.
        EXPECT_EQ(data.at("events_count").int64Value(), 0);
        EXPECT_EQ(data.at("attributes_count").int64Value(), 0);
        EXPECT_EQ(data.at("requests_count").int64Value(), 0);
    }
    // takeNames() returned an empty list before the start, so this one holds every callback since
    // creation, and the callbacks must follow the same order as the stored events.
    EXPECT_EQ(without(takeNames(), {"app_become_active"}), expected) << "callbacks run at replay";
}

TEST_F(OVAnalyticsTest, PostponedCallsAreBoundedDroppingTheOldest) {
    auto analytics = configured();
    // Uploads are refused, so every replayed event stays on the device to be counted.
    analytics->configSetAnalyticsURL(*platform::foundation::URL::fromString("http://127.0.0.1:9/events"));
    // Numbers run from 0 to the limit plus 4. Dropping the five oldest removes 0 to 4, so the
    // smallest kept number is 5 and the largest is the limit plus 4. A call postponed before this
    // loop would be dropped even earlier and does not change these numbers.
    const std::size_t extra = 5;
    for (std::size_t i = 0; i < OVAnalytics::kMaxPostponedLogEventCalls + extra; ++i)
        analytics->logEvent("early", Dictionary{{"n", Value(static_cast<long long>(i))}});
    startAndSettle(*analytics);
    auto stored = storedEvents(*analytics);
    std::vector<std::int64_t> numbers;
    for (auto& event : stored) {
        if (event->eventName() == "early") numbers.push_back(*payload(*event).at("n").int64Value());
    }
    // The size is asserted first because min_element and max_element on an empty vector return
    // end(), which must not be dereferenced. Size, smallest and largest together show that the
    // kept calls are the newest ones.
    ASSERT_EQ(numbers.size(), OVAnalytics::kMaxPostponedLogEventCalls);
    EXPECT_EQ(*std::min_element(numbers.begin(), numbers.end()), static_cast<std::int64_t>(extra));
    EXPECT_EQ(*std::max_element(numbers.begin(), numbers.end()),
              static_cast<std::int64_t>(OVAnalytics::kMaxPostponedLogEventCalls + extra - 1));
}

TEST_F(OVAnalyticsTest, SecondStartIsIgnoredAndStartWithoutAppNameBuildsNothing) {
    auto analytics = OVAnalytics::shared();
    // Without an app name start() returns having built nothing, and it does not use up the one
    // start: the call after configSetAppName() below still works.
    analytics->start();
    EXPECT_FALSE(OVAnalyticsInternals::dataRepository(*analytics));

    analytics->configSetAppName("facade-test");
    startAndSettle(*analytics);
    // The pointer is kept so that the check below compares identity: a second start that rebuilt
    // the road would give another repository object, even if its content were equal.
    auto repository = OVAnalyticsInternals::dataRepository(*analytics);
    auto session = analytics->sessionID();
    ASSERT_TRUE(repository);
    analytics->start();
    settle();
    EXPECT_EQ(OVAnalyticsInternals::dataRepository(*analytics), repository);
    EXPECT_EQ(analytics->sessionID(), session);
}

TEST_F(OVAnalyticsTest, SessionSurvives299SecondsInTheBackgroundAndRestartsAfter301) {
    auto analytics = configured();
    std::vector<std::string> sessionIDs;
    // The session callback runs when a session begins, so the size of this list counts sessions: 1
    // after start-up, still 1 after the short trip, 2 after the long one.
    analytics->setSessionIDCallback([&](const std::string& id) { sessionIDs.push_back(id); });
    ApplicationDriver::finishLaunching();  // held back until the first session
    startAndSettle(*analytics);
    ASSERT_EQ(sessionIDs.size(), 1u);
    const std::string first = analytics->sessionID();

    clock().advance(10);  // foreground time of the first session
    ApplicationDriver::moveToBackground();
    // The background notification has to be handled before the clock moves; otherwise the entry
    // time would be read after the jump and the time away would come out too short.
    drainMain();
    clock().advance(299);
    ApplicationDriver::returnToForeground();
    settle();
    EXPECT_EQ(analytics->sessionID(), first);
    // Discards the names from start-up and from the 299 second trip, so that the expected list
    // below covers the second trip alone.
    takeNames();

    ApplicationDriver::moveToBackground();
    drainMain();
    // One trip is a second under 300 and the other a second over it, which places the limit
    // between them. What happens at exactly 300 seconds is not tested here.
    clock().advance(301);
    ApplicationDriver::returnToForeground();
    settle();
    ASSERT_EQ(sessionIDs.size(), 2u);
    EXPECT_NE(analytics->sessionID(), first);
    EXPECT_EQ(sessionIDs.back(), analytics->sessionID());
    // The change of session is logged on the way back, before "app_to_foreground". "app_open"
    // follows because a new session has begun; a return that keeps the session does not log it.
    std::vector<std::string> expected{"app_resign_active", "app_to_background", "session_changed",
                                      "data_base_state",   "app_to_foreground", "app_open",
                                      "app_become_active"};
    EXPECT_EQ(takeNames(), expected);

    for (auto& event : storedEvents(*analytics)) {
        if (event->eventName() != "session_changed") continue;
        auto data = payload(*event);
        EXPECT_EQ(data.at("old_session_id"), Value(first));
        EXPECT_EQ(data.at("new_session_id"), Value(analytics->sessionID()));
        // Foreground time only: 10 s before the first background, none while in the background.
        EXPECT_EQ(data.at("session_duration").int64Value(), 10000);
        // The event that announces the change already belongs to the new session, while its data
        // still names the old one.
        EXPECT_EQ(event->header()->sessionId(), analytics->sessionID());
    }
}

TEST_F(OVAnalyticsTest, HeldBackNotificationsArriveInOrderAfterTheFirstSession) {
    auto analytics = configured();
    ApplicationDriver::finishLaunching();
    ApplicationDriver::moveToBackground();
    ApplicationDriver::returnToForeground();
    // The notifications have been delivered by now, so the empty list below means that the facade
    // is holding them, not that they are still on their way.
    drainMain();
    EXPECT_TRUE(takeNames().empty());

    startAndSettle(*analytics);
    // Replayed now, the background entry is moments old: the session goes on, no "app_open".
    std::vector<std::string> expected{"data_base_state",   "app_become_active", "app_resign_active",
                                      "app_to_background", "app_to_foreground", "app_become_active"};
    auto seen = takeNames();
    // (The first session's own events run on the analytics queue meanwhile.)
    const std::set<std::string> sessionEvents{"data_base_state", "app_install", "app_open", "ov_settings_monitoring"};
    // The filter is applied to both lists, so what is compared is the lifecycle sequence: active,
    // resign, background, foreground, active.
    EXPECT_EQ(without(seen, sessionEvents), without(expected, sessionEvents));
}

TEST_F(OVAnalyticsTest, AppCloseNamesTheTopPresentedControllerAndTheSessionDuration) {
    auto analytics = configured();
    startAndSettle(*analytics);
    // Windows and view controllers belong to the main thread, as in UIKit, so the whole hierarchy
    // is built there.
    onMain([] {
        auto window = platform::uikit::UIWindow::make();
        window->setRootViewController(platform::uikit::UIViewController::make());
        window->makeKeyAndVisible();
        // Named by its runtime class, as the screen events name it, not by the C++ type behind it.
        auto* checkout = platform::objc::Runtime::allocateClass("MyApp.CheckoutViewController",
                                                                platform::uikit::UIViewController::classObject());
        // The root stays a plain controller and the named class is presented over it. The expected
        // source is therefore found only by following the presentation from the root to its top.
        window->rootViewController()->present(platform::uikit::UIViewController::make(checkout), false);
    });
    // The session lasts 42 s on the manual clock, reported as 42000 milliseconds.
    clock().advance(42);
    ApplicationDriver::terminate();
    settle();
    std::shared_ptr<Event> close;
    for (auto& event : storedEvents(*analytics)) {
        if (event->eventName() == "app_close") close = event;
    }
    ASSERT_TRUE(close);
    auto data = payload(*close);
    EXPECT_EQ(data.at("source"), Value("MyApp.CheckoutViewController"));
    EXPECT_EQ(data.at("session_duration").int64Value(), 42000);
}

TEST_F(OVAnalyticsTest, StoredAnalyticsSwitchOffWinsAndNothingIsStored) {
    // The switch must be stored before configured() creates the facade, because creation is when
    // the stored value is read.
    PlatformUserDefaults::ovanalytics()->setBool(false, "kEnableAnalytics");
    auto analytics = configured();
    EXPECT_FALSE(analytics->isAnalyticsEnabled());
    startAndSettle(*analytics);
    analytics->logEvent("ignored");
    settle();
    // The repository still exists with analytics off: the switch stops storing, not the building
    // of the road.
    EXPECT_EQ(OVAnalyticsInternals::dataRepository(*analytics)->countOfEvents(), 0);
    EXPECT_FALSE(takeNames().empty()) << "callbacks still run";
}

TEST_F(OVAnalyticsTest, AttributesAndTheirCallbackOnlyWhileAttributeLoggingIsOn) {
    auto analytics = configured();
    std::vector<std::pair<std::string, OVAnalyticsAttributeType>> attributes;
    analytics->setAttributeCallback([&](const std::string& name, const Value&, OVAnalyticsAttributeType type) {
        attributes.emplace_back(name, type);
    });
    startAndSettle(*analytics);
    // Attribute logging has not been switched on yet, so this call must reach neither the callback
    // nor the repository. The same call is repeated below with the switch on.
    analytics->logAttribute("visits", Value(3), OVAnalyticsAttributeType::increment);
    drainAnalytics();
    EXPECT_TRUE(attributes.empty());
    EXPECT_EQ(OVAnalyticsInternals::dataRepository(*analytics)->countOfPureAttributes(), 0);

    analytics->configSetAttributeLoggingEnabled(true);
    analytics->logAttribute("visits", Value(3), OVAnalyticsAttributeType::increment);
    // In the dictionary form the attribute's name comes from the "name" entry: the callback sees
    // "tier", not the "plan" passed beside it. The text "$overwrite" becomes the overwrite type.
    OVAnalyticsInternals::logAttribute(
        *analytics, "plan", std::optional<Dictionary>({{"name", Value("tier")}, {"value", Value("gold")}, {"type", Value("$overwrite")}}));
    drainAnalytics();
    ASSERT_EQ(attributes.size(), 2u);
    EXPECT_EQ(attributes[0], std::make_pair(std::string("visits"), OVAnalyticsAttributeType::increment));
    EXPECT_EQ(attributes[1], std::make_pair(std::string("tier"), OVAnalyticsAttributeType::overwrite));
    // Two is the number of calls made after the switch, so the attribute refused earlier was not
    // kept and stored later.
    EXPECT_EQ(OVAnalyticsInternals::dataRepository(*analytics)->countOfPureAttributes(), 2);
}

TEST_F(OVAnalyticsTest, EventDataIsEnrichedAndTheContextFilled) {
    auto analytics = configured();
    // The user ID is given as text and the header holds it as a number, 12345. The country code is
    // stored in lower case and arrives in the header as "DE".
    analytics->configSetUserID("12345");
    PlatformUserDefaults::ovanalytics()->setObject(Value("de"), "kAnalyticsCountryCode");
    startAndSettle(*analytics);
    // "Home" and then "Cart" are saved as sources, so "Cart" is the current screen when the first
    // event is logged. Its "sources" are expected to be the entries before that one: an empty
    // string and "Home".
    OVAnalyticsInternals::analyticsHistoryManager(*analytics)->saveSource("Home");
    OVAnalyticsInternals::analyticsHistoryManager(*analytics)->saveSource("Cart");
    OVAnalyticsInternals::asyncLogEvent(*analytics, "ov_open", Dictionary{{"name", Value("Cart")}}, 0, EventOptions::navigationHistory());
    OVAnalyticsInternals::asyncLogEvent(*analytics, "ov_open", Dictionary{{"name", Value("Checkout")}}, 0, EventOptions::none());
    drainAnalytics();
    std::vector<Dictionary> opens;
    // lastStored() is used here because the two events share a timestamp and the checks below
    // depend on which was logged first.
    for (auto& event : lastStored(*analytics)) {
        if (event->eventName() == "ov_open") opens.push_back(payload(*event));
    }
    ASSERT_EQ(opens.size(), 2u);
    EXPECT_EQ(opens[0].at("is_first_time"), Value(false));
    EXPECT_EQ(opens[0].at("sources"), Value(platform::foundation::Array{Value(""), Value("Home")}));
    EXPECT_TRUE(opens[0].at("previous_events").asArray());
    EXPECT_EQ(opens[1].at("is_first_time"), Value(true));
    // This event was logged with no options, so the navigation history must be absent and not
    // merely empty.
    EXPECT_EQ(opens[1].count("sources"), 0u);

    auto header = storedEvents(*analytics).back()->header();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->countryCode(), "DE");
    EXPECT_EQ(header->userId(), 12345);
}

// The inbox's records are reused, each keeping the room of the call before it: every call still
// stores exactly its own data, whichever form the call before had.
TEST_F(OVAnalyticsTest, EachCallStoresItsOwnDataWhateverTheFormOfTheCallBefore) {
    auto analytics = configured();
    // The count is set far above the 760 events logged below, so no full batch forms and uploads
    // do not remove events before they are compared.
    OVAnalytics::configSetEventsBatchCount(10000);  // all of them stay stored
    startAndSettle(*analytics);
    // Remembers how many start-up events there are. The comparison below skips that many from the
    // front, which relies on the fetch returning them ahead of the later ones.
    const auto before = storedEvents(*analytics).size();
    // Expected and stored data are compared as serialized text, so both sides must pass through
    // the same function.
    auto text = [](const Dictionary& data) { return platform::foundation::JSONSerialization::string(Value(data)).value(); };
    // A multiset is needed because the nested events repeat with identical data: the 100 equal
    // "nested" entries would collapse into one in a set, and a lost or doubled event would go
    // unnoticed.
    std::multiset<std::pair<std::string, std::string>> expected;
    auto expect = [&](const std::string& name, const Dictionary& data) { expected.insert({name, text(data)}); };
    const Dictionary nested{{"list", Value(platform::foundation::Array{Value(1), Value("two")})}};
    for (int round = 0; round < 300; ++round) {  // more calls than a batch holds
        const Dictionary copied{{"form", Value("copied")}, {"n", Value(round)}};
        // A named dictionary is passed here and a temporary in the next call, so neighbouring
        // calls alternate between the copying and the moving form.
        analytics->logEvent("copied", copied);
        expect("copied", copied);
        analytics->logEvent("moved", Dictionary{{"form", Value("moved")}, {"n", Value(round)}});
        expect("moved", Dictionary{{"form", Value("moved")}, {"n", Value(round)}});
        if (round % 3 == 0) {
            analytics->logEvent("nested", nested);
            expect("nested", nested);
        }
        if (round % 5 == 0) {
            // NaN has no JSON form, so the event is not stored and nothing is added to expected.
            // The call after it checks that the failed one leaves nothing behind in a reused
            // record.
            analytics->logEvent("not_stored", Dictionary{{"x", Value(std::nan(""))}});  // not JSON
            analytics->logEvent("moved_nested", Dictionary(nested));
            expect("moved_nested", nested);
        }
        // Draining only every 50 rounds lets calls pile up between drains while records are still
        // reused over the whole run.
        if (round % 50 == 0) drainAnalytics();
    }
    drainAnalytics();
    std::multiset<std::pair<std::string, std::string>> stored;
    auto events = storedEvents(*analytics);
    for (std::size_t i = before; i < events.size(); ++i) {
        // The facade logs this event by itself, so it has no counterpart in expected.
        if (events[i]->eventName() == "data_base_state") continue;
        stored.insert({events[i]->eventName(), text(payload(*events[i]))});
    }
    EXPECT_EQ(stored, expected);
}

TEST_F(OVAnalyticsTest, ThreadsLoggingAcrossLifecycleMovesAndARelaunchLoseNoEvent) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 50;
    std::set<std::string> logged;
    std::mutex loggedMutex;
    // One launch from creation to termination. The threads capture locals of this lambda by
    // reference, which holds because they are joined before it returns.
    auto run = [&](const std::string& launch) {
        auto analytics = configured();
        analytics->setEventCallback([](const std::string&, const Dictionary&, std::int64_t) {});
        ApplicationDriver::finishLaunching();
        std::vector<std::thread> threads;
        std::atomic<bool> go{false};
        for (int t = 0; t < kThreads; ++t) {
            // The thread number is captured by value: the loop variable changes while the threads
            // run, and a reference would mix up their tags.
            threads.emplace_back([&, t] {
                while (!go.load()) std::this_thread::yield();
                for (int i = 0; i < kPerThread; ++i) {
                    std::string tag = launch + "-" + std::to_string(t) + "-" + std::to_string(i);
                    analytics->logEvent("host_event", Dictionary{{"tag", Value(tag)}});
                }
            });
        }
        // The threads spin until this flag is set, so that their calls overlap with start() and
        // the lifecycle moves instead of finishing beforehand.
        go.store(true);
        analytics->start();  // some calls land before the road is built, some after
        for (int i = 0; i < 3; ++i) {
            ApplicationDriver::moveToBackground();
            ApplicationDriver::returnToForeground();
        }
        // Joining comes before settle(): only when no thread can log any more does settling cover
        // every call.
        for (auto& thread : threads) thread.join();
        settle();
        ApplicationDriver::moveToBackground();
        ApplicationDriver::terminate();
        settle();
        return analytics;
    };
    auto first = run("first");
    // Read before the facade is let go and the platform relaunched. The check at the end that it
    // is above 0 shows that the second launch really had stored events to take over.
    const auto storedFirst = OVAnalyticsInternals::dataRepository(*first)->countOfPureEvents();
    first.reset();
    relaunch();
    installReachableNetwork();
    auto second = run("second");
    ApplicationDriver::returnToForeground();
    ApplicationDriver::resignActive();  // uploads what is stored, a batch at a time
    std::set<std::string> uploadedIDs;
    // Each try settles, moves the clock on by two minutes and looks again. An empty repository is
    // not enough: the sender must also be idle, so that no request is still unanswered when the
    // uploads are read.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        clock().advance(120);  // the send tick takes the next batch
        return OVAnalyticsInternals::dataRepository(*second)->countOfPureEvents() == 0 && !OVAnalyticsInternals::eventsSender(*second)->isSending();
    }, std::chrono::seconds(20)));
    for (auto& event : uploadedEvents()) {
        if (event.type == "host_event") uploadedIDs.insert(event.id);
    }
    EXPECT_GT(storedFirst, 0);
    // Two launches of 4 threads with 50 events each make 400 distinct IDs. Because IDs go into a
    // set, an event uploaded twice counts once: the test proves that none is lost, not that none
    // is repeated.
    EXPECT_EQ(uploadedIDs.size(), static_cast<std::size_t>(2 * kThreads * kPerThread));
}

TEST_F(OVAnalyticsTest, CreationRunsOnceAndReadsTheStoredSwitchesAndTheDataVersion) {
    // The values must be in the library's defaults before the first shared() call, since creation
    // is what reads and cleans them.
    auto library = PlatformUserDefaults::ovanalytics();
    library->setObject(Value("old records"), "kExperimentsKey");
    library->setBool(true, "kAnalyticsIDFAAllowed");
    library->setObject(Value("yes"), "kEnableAnalytics");  // not a Boolean: ignored

    // The vector gets its full size up front, so each thread writes to its own slot and no slot
    // moves; reading them after the joins needs no lock.
    std::vector<std::shared_ptr<OVAnalytics>> seen(4);
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = OVAnalytics::shared(); });
    for (auto& thread : threads) thread.join();
    for (auto& instance : seen) EXPECT_EQ(instance, seen[0]);

    // The stored "yes" is text and not a Boolean, so the switch keeps its default, which is on.
    EXPECT_TRUE(seen[0]->isAnalyticsEnabled());
    EXPECT_FALSE(library->objectForKey("kExperimentsKey")) << "data version below 2";
    EXPECT_FALSE(library->objectForKey("kAnalyticsIDFAAllowed")) << "given again in every process";

    library->setObject(Value("new records"), "kExperimentsKey");
    // The four pointers are released before the relaunch so that the next shared() creates a new
    // facade and does not meet the old one.
    seen.clear();
    relaunch();
    OVAnalytics::shared();
    // The first creation removed the old records, but this one leaves the new ones alone, so the
    // clean-up is tied to the stored data version and happens once.
    EXPECT_EQ(PlatformUserDefaults::ovanalytics()->objectForKey("kExperimentsKey"), Value("new records"));
}

TEST_F(OVAnalyticsTest, RequestReportingFollowsItsSwitchAndTheReportsEndpointItsSetting) {
    auto analytics = configured();
    analytics->configSetHTTPReporterURL(collector->url("/requests"));
    analytics->configSetHTTPReportEnabled(true);
    startAndSettle(*analytics);
    auto reporter = OVAnalyticsInternals::httpReporter(*analytics);
    ASSERT_TRUE(reporter);
    EXPECT_EQ(reporter->state(), HTTPRequestReporter::State::started);
    // Request reports and events go through separate senders; both addresses are checked so that
    // setting one cannot silently change the other.
    EXPECT_EQ(reporter->eventsSender()->requestUrl().absoluteString(), collector->url("/requests").absoluteString());
    EXPECT_EQ(OVAnalyticsInternals::eventsSender(*analytics)->requestUrl().absoluteString(), collector->url("/events").absoluteString());

    analytics->configSetHTTPReportEnabled(false);
    // There is no settle() here: the state is expected to have changed by the time the setter
    // returns.
    EXPECT_EQ(reporter->state(), HTTPRequestReporter::State::paused);
    analytics->configSetHTTPReporterURL(collector->url("/later"));
    // The reporter is paused at this point, and a new address must still reach its sender so that
    // it is in place when reporting resumes.
    EXPECT_EQ(reporter->eventsSender()->requestUrl().absoluteString(), collector->url("/later").absoluteString());
    analytics->configSetHTTPReportEnabled(true);
    EXPECT_EQ(reporter->state(), HTTPRequestReporter::State::started);
}

TEST_F(OVAnalyticsTest, OnlyAUserIDOfDecimalDigitsReachesTheHeader) {
    auto analytics = configured();
    startAndSettle(*analytics);
    // The whole text must be a number: "12a45" gives no ID instead of 12, and empty text and no
    // text both give none. A leading minus is accepted, so "-7" becomes -7.
    const std::vector<std::pair<std::optional<std::string>, std::optional<std::int64_t>>> cases{
        {"12345", 12345}, {"12a45", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt}, {"-7", -7}};
    for (const auto& [userID, expected] : cases) {
        analytics->configSetUserID(userID);
        // A fresh event is logged for each case because the user ID is read from the header of the
        // event stored after the setting. The order of the cases matters too: a refused ID must
        // also clear the 12345 set before it.
        analytics->logEvent("probe");
        drainAnalytics();
        auto header = lastStored(*analytics).back()->header();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->userId(), expected) << userID.value_or("(none)");
    }
}

TEST_F(OVAnalyticsTest, AFullBatchPendingMakesTheNextEventSendItAtOnce) {
    auto analytics = configured();
    startAndSettle(*analytics);
    // Start-up has already stored some events, so the loop adds just what is missing: with 6
    // pending it would log 94 more.
    const auto pending = OVAnalyticsInternals::dataRepository(*analytics)->countOfEvents();
    for (auto i = pending; i < 100; ++i) analytics->logEvent("filler");
    drainAnalytics();
    ASSERT_EQ(OVAnalyticsInternals::dataRepository(*analytics)->countOfEvents(), 100);
    // The event that brings the count to 100 does not cause an upload; the check for a full batch
    // sees what was pending before the new event.
    EXPECT_TRUE(collector->received().empty());

    analytics->logEvent("one_more");  // finds 100 pending: sends a full batch
    ASSERT_TRUE(collector->waitForRequests(1));
    // The batch is limited to 100 although 101 events have been logged by then.
    EXPECT_EQ(collector->received().at(0).find("items")->int64Value(), 100);
}

TEST_F(OVAnalyticsTest, APushTokenBecomesAnAttributeAndIsRemembered) {
    namespace objc = platform::objc;
    // The delegate is an instance of a class made at run time, which gives the facade an app
    // delegate to capture the token from. It has to be set before configured().
    objc::Class* delegate = objc::Runtime::allocateClass("FacadeTest.AppDelegate", objc::NSObject::classObject());
    platform::uikit::UIApplication::shared().setDelegate(std::make_shared<objc::NSObject>(delegate));
    auto analytics = configured();  // capture is switched on at creation, the default
    analytics->configSetAttributeLoggingEnabled(true);
    startAndSettle(*analytics);

    ApplicationDriver::registerForRemoteNotifications(platform::foundation::Data{0x0a, 0xff});
    settle();
    // Each byte becomes two lower-case hexadecimal digits with the leading zero kept: 0x0a and
    // 0xff give "0aff".
    EXPECT_EQ(PlatformUserDefaults::ovanalytics()->stringForKey("kLastKnownNotificationToken"), "0aff");
    bool stored = false;
    for (auto& event : storedEvents(*analytics)) {
        auto data = payload(*event);
        // count() comes first because most stored events have no "name" entry, and at() would
        // throw on them.
        if (data.count("name") && data.at("name") == Value("notification_token")) {
            stored = true;
            EXPECT_EQ(data.at("value"), Value("0aff"));
        }
    }
    EXPECT_TRUE(stored);
}

TEST_F(OVAnalyticsTest, HeadersCarryTheTrackableExperimentsAndTheStoredLanguageCode) {
    auto library = PlatformUserDefaults::ovanalytics();
    // One experiment is trackable and one is not. The header is expected to hold just the first,
    // reduced to its name and variant, without the "trackable" mark itself.
    library->setObject(Value(platform::foundation::Array{
                           Value(Dictionary{{"name", Value("checkout")}, {"variant", Value("b")}, {"trackable", Value(1)}}),
                           Value(Dictionary{{"name", Value("hidden")}, {"variant", Value("a")}, {"trackable", Value(0)}})}),
                       "kVQAnalyticsExperiments");
    library->setObject(Value("pt"), "languageCode");
    auto analytics = configured();
    startAndSettle(*analytics);
    analytics->logEvent("probe");
    drainAnalytics();
    // The probe is the newest entry in the history, so its header shows the values in force after
    // start-up.
    auto header = lastStored(*analytics).back()->header();
    ASSERT_TRUE(header);
    EXPECT_EQ(header->languageCode(), "pt");
    // The first session's language attribute takes the facade's code too, not the locale's.
    EXPECT_EQ(library->stringForKey("ovanalaytics_lib_language_code_path"), "pt");
    ASSERT_TRUE(header->experiments());
    auto experiments = platform::foundation::JSONSerialization::jsonObject(*header->experiments());
    ASSERT_TRUE(experiments.ok());
    EXPECT_EQ(experiments.value().debugDescription(),
              Value(platform::foundation::Array{Value(Dictionary{{"name", Value("checkout")}, {"variant", Value("b")}})})
                  .debugDescription());
}

TEST_F(OVAnalyticsTest, TheBackgroundStateIsMirroredIntoTheAppGroup) {
    auto analytics = configured();
    // configured() has already set the name without a group; this second call, made before the
    // start, adds the app group that the state is mirrored into.
    analytics->configSetAppName("facade-test", std::string("group.facade.test"));
    startAndSettle(*analytics);
    auto group = PlatformUserDefaults::suiteNamed("group.facade.test");
    ASSERT_TRUE(group);
    // A missing key reads as "none", so a state that was never written cannot pass for false.
    auto mirrored = [&] { return group->objectForKey("kBackgroundStateKey").value_or(Value("none")).debugDescription(); };
    ApplicationDriver::moveToBackground();
    settle();
    EXPECT_EQ(mirrored(), "true");
    ApplicationDriver::returnToForeground();
    settle();
    EXPECT_EQ(mirrored(), "false");
    // The app is in the foreground and the mirror says false when it terminates, so the final true
    // must come from the termination itself.
    ApplicationDriver::terminate();
    settle();
    EXPECT_EQ(mirrored(), "true");
}

TEST_F(OVAnalyticsTest, ExperimentNotificationsAreLoggedAndMirrored) {
    auto analytics = configured();
    analytics->configSetAppName("facade-test", std::string("group.facade.test"));
    startAndSettle(*analytics);
    auto center = platform::foundation::NotificationCenter::defaultCenter();
    // Both posts are made on the main thread, and the one without user information must add no
    // second participation to the count checked below.
    onMain([&] {
        center->post("kExperimentParticipate", nullptr, Dictionary{{"name", Value("checkout")}, {"variant", Value("b")}});
        center->post("kExperimentParticipate");  // no user information: ignored
    });
    settle();
    // A participation is stored and sent at once.
    auto participations = [&] {
        std::vector<Value> found;
        for (auto& event : uploadedEvents()) {
            if (event.type == "_experiment_participate") found.push_back(event.data);
        }
        return found;
    };
    ASSERT_TRUE(waitUntil([&] { return !participations().empty(); }));
    // The wait above ends with the first participation. Settling again gives a duplicate the
    // chance to arrive before the count is required to be exactly 1.
    settle();
    ASSERT_EQ(participations().size(), 1u);
    EXPECT_EQ(*participations()[0].find("variant"), Value("b"));

    PlatformUserDefaults::ovanalytics()->setObject(Value("forced records"), "kExperimentsKey");
    onMain([&] { center->post("kChangedExperimentVariant"); });
    // The records are stored under "kExperimentsKey" in the library's defaults and mirrored under
    // "kExperimentsArray" in the group's. The check follows without settling, so the copy must be
    // made while the notification is posted.
    EXPECT_EQ(PlatformUserDefaults::suiteNamed("group.facade.test")->objectForKey("kExperimentsArray"), Value("forced records"));
}

TEST_F(OVAnalyticsTest, AnUploadInTheBackgroundRunsInsideABackgroundTaskUntilItIsAnswered) {
    // The first upload is answered at once and the second after half a second, which keeps the
    // second background task open long enough to be observed.
    ovtest::Collector::Answer quick, slow;
    slow.delay = 0.5;
    ASSERT_TRUE(collector->script("/events", {quick, slow}));
    auto analytics = configured();
    startAndSettle(*analytics);
    auto& app = platform::uikit::UIApplication::shared();
    ApplicationDriver::moveToBackground();  // resigning sends what is stored
    ASSERT_TRUE(collector->waitForRequests(1));
    // The first upload's task must be gone before the next one starts, or its name could be taken
    // for the second's.
    ASSERT_TRUE(waitUntil([&] { return app.backgroundTaskNames().empty(); }));

    analytics->logEvent("late");
    OVAnalytics::forceFlush();
    ASSERT_TRUE(waitUntil([&] { return !app.backgroundTaskNames().empty(); }));
    auto names = app.backgroundTaskNames();
    ASSERT_EQ(names.size(), 1u);
    // The task's name must parse as a UUID.
    EXPECT_TRUE(platform::foundation::UUID::fromString(names[0])) << names[0];
    ASSERT_TRUE(collector->waitForRequests(2));
    EXPECT_TRUE(waitUntil([&] { return app.backgroundTaskNames().empty(); })) << "ended once answered";
}

// Going to the background asks for a full save twice (the store's own observer and the facade's
// handler), and each event stored there asks again: one trip still writes the files once.
TEST_F(OVAnalyticsTest, OneTripToTheBackgroundWritesTheEntityFilesOnce) {
    ovtest::Collector::Answer refused;  // nothing removed
    refused.status = 503;
    ASSERT_TRUE(collector->setDefault("/events", refused));
    auto analytics = configured();
    ApplicationDriver::finishLaunching();
    startAndSettle(*analytics);
    auto repository = OVAnalyticsInternals::dataRepository(*analytics);
    // Saves asked for during start-up are finished here, so that they are not counted in the first
    // trip.
    repository->waitForRequestedSaves();
    for (int trip = 0; trip < 3; ++trip) {
        SCOPED_TRACE("trip " + std::to_string(trip));
        // The injector captures this counter by reference, and a new counter is made for each
        // trip, so the injector has to be removed before the loop body ends.
        std::atomic<int> saves{0};
        using platform::foundation::FileManager;
        FileManager::setFaultInjector([&](FileManager::Operation op, const std::filesystem::path& path)
                                          -> std::optional<platform::foundation::Error> {
            if (op == FileManager::Operation::Write && path.filename() == "Event.json") ++saves;
            // Returning no error lets every operation go ahead: the injector serves purely to
            // watch the writes.
            return std::nullopt;
        });
        OVAnalytics::logEvent("before_the_trip");
        ApplicationDriver::moveToBackground();
        settle();
        // This wait has to come before the injector is removed; a save still under way would
        // otherwise be missed by the count.
        repository->waitForRequestedSaves();
        FileManager::setFaultInjector(nullptr);
        EXPECT_EQ(saves.load(), 1);
        ApplicationDriver::returnToForeground();
        settle();
        repository->waitForRequestedSaves();  // what the return asked for is written before the next trip counts
    }
}

TEST_F(OVAnalyticsTest, AnEventTheServerRefusesAsTooLargeStaysOnTheDeviceAndOutOfUploadsInTheNextLaunch) {
    // The limit is 16384 bytes, and it decides which uploads the collector refuses.
    ASSERT_TRUE(collector->setBodyLimit("/events", 16 * 1024));
    std::string blob;
    // Uploads are gzipped, so a run of one letter would shrink below the limit. These letters are
    // pseudo-random: 26 equally likely letters carry about 4.7 bits each, so 100000 of them still
    // need nearly 59 kB. The fixed seed gives the same text on every run, and the unsigned
    // arithmetic wraps by definition.
    for (unsigned x = 12345; blob.size() < 100'000;) blob += static_cast<char>('A' + ((x = x * 1103515245u + 12345u) >> 16) % 26);
    // The clock is moved inside the condition, so each try lets queued work finish and then makes
    // the next retry or send tick due. One remaining event is the goal, and the caller checks
    // which one it is.
    auto sendUntilOnlyTheOversizedIsLeft = [&](OVAnalytics& analytics) {
        return waitUntil([&] {
            settle();
            clock().advance(60);  // retries and send ticks wait whole minutes
            return OVAnalyticsInternals::dataRepository(analytics)->countOfEvents() == 1;
        }, std::chrono::seconds(60));
    };
    auto uploadedSmall = [&] {  // in the bodies the collector accepted
        std::vector<std::int64_t> numbers;
        for (const auto& record : collector->received()) {
            // Refused requests also contain small events, which are sent again later. Counting
            // them would list the same number twice, so only requests answered with 200 are read.
            if (record.find("answered")->find("status")->int64Value() != 200) continue;
            for (const auto& group : *record.find("json")->asArray())
                for (const auto& event : *group.find("events")->asArray())
                    if (event.find("event_type")->stringOr("") == "small")
                        numbers.push_back(event.find("data")->find("n")->int64Value().value_or(-1));
        }
        return numbers;
    };

    // A batch of 8 is smaller than what is logged below, so the events are spread over several
    // uploads.
    OVAnalytics::configSetEventsBatchCount(8);
    auto analytics = configured();
    startAndSettle(*analytics);
    for (int n = 0; n < 10; ++n) {
        // The large event is logged between the small ones numbered 4 and 5, so it has neighbours
        // on both sides that must still get through when a body containing it is refused.
        if (n == 5) analytics->logEvent("oversized", Dictionary{{"blob", Value(blob)}});
        analytics->logEvent("small", Dictionary{{"n", Value(n)}});
    }
    ASSERT_TRUE(sendUntilOnlyTheOversizedIsLeft(*analytics));
    // The exact list shows that each small event was accepted once and in the order of logging, in
    // spite of the refusals between them.
    EXPECT_EQ(uploadedSmall(), (std::vector<std::int64_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    ASSERT_EQ(storedEvents(*analytics).at(0)->eventName(), "oversized");
    ApplicationDriver::moveToBackground();
    ApplicationDriver::terminate();
    // The next launch finds the store as a process's exit leaves it: no upload of this one is
    // answered late, and the save termination asked for (which holds the store and its folder)
    // is written, before the platform is reset under it.
    ASSERT_TRUE(waitUntil([&] {
        settle();
        return !OVAnalyticsInternals::eventsSender(*analytics)->isSending();
    }));
    OVAnalyticsInternals::dataRepository(*analytics)->waitForRequestedSaves();
    // The last pointer held by the test is released before the relaunch, so that configured() gets
    // a newly created facade.
    analytics.reset();

    relaunch();
    installReachableNetwork();
    // Clearing the collector leaves the requests of the second launch alone in its record. The
    // body limit is set again after it, so that the large event would still be refused if it were
    // sent.
    collector->reset();
    ASSERT_TRUE(collector->setBodyLimit("/events", 16 * 1024));
    analytics = configured();
    startAndSettle(*analytics);
    // A new small event gives the second launch something to upload, so the wait below cannot end
    // on the stored large event alone.
    analytics->logEvent("small", Dictionary{{"n", Value(10)}});
    ASSERT_TRUE(sendUntilOnlyTheOversizedIsLeft(*analytics));
    EXPECT_EQ(uploadedSmall(), (std::vector<std::int64_t>{10}));
    for (const auto& record : collector->received())
        EXPECT_EQ(record.find("answered")->find("status")->int64Value(), 200) << "the set-aside event is never sent again";
    // The event is still in the repository after the second launch: it was held back from uploads,
    // not deleted.
    EXPECT_EQ(storedEvents(*analytics).at(0)->eventName(), "oversized");
}
