/*
 * Runs the experiments list and the variant screen against a local collector that plays the
 * server, with taps and typing simulated and the screens compared as rendered text. Opening the
 * list fetches the experiments and merges them with the variants stored in the library's user
 * defaults. Choosing a variant writes to those defaults, posts notifications and returns to the
 * list. The tests run off the main thread, so screen work goes through onMain and replies are
 * awaited by polling.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/uikit/UIDriver.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UINavigationItem.hpp"
#include "platform/uikit/ViewTreeRenderer.hpp"
#include "support/Collector.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/DB/OVExperimentsManager.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Main/UI/View/OVAnalyticsExperimentVariantTableViewController.hpp"
#include "tresk/Main/UI/View/OVAnalyticsExperimentsTableViewController.hpp"

using namespace tresk;
using namespace platform::uikit;
using ovtest::Collector;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::IndexPath;
using platform::foundation::Value;

namespace {

// The parse result is unwrapped without a check, so callers must pass valid JSON.
Value json(const std::string& text) { return platform::foundation::JSONSerialization::jsonObject(text).value(); }

using List = OVAnalyticsExperimentsTableViewController;

// Owns the collector and the screens of one test. Defaults that a test needs have to be written
// before open(), because the list merges them with the reply.
class ExperimentsScreensTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        std::string failure;
        collector = Collector::start(Collector::Options{}, &failure);
        ASSERT_TRUE(collector) << failure;
        // Made first: creation drops forced variants stored by an older library version.
        OVAnalytics::shared();
    }
    void TearDown() override {
        // The screens are released on the main thread, where they were made, and before the
        // collector they talk to is stopped.
        onMain([&] {
            list.reset();
            navigation.reset();
        });
        collector.reset();
        PlatformFixture::TearDown();
    }

    static UserDefaultsRef library() { return PlatformUserDefaults::ovanalytics(); }

    /// The experiments service answers `body` once with `status`.
    void serve(const std::string& body, int status = 200) {
        Collector::Answer answer;
        answer.status = status;
        answer.body = body;
        ASSERT_TRUE(collector->script("/info/experiments", {answer}));
    }

    /// Opens the list for `appName` in a navigation stack over the root screen and waits until
    /// the reply is handled (rows or an alert).
    void open(const std::string& appName) {
        onMain([&] {
            // The app name is set before the list exists because it goes into the request that the
            // list sends.
            OVAnalytics::configSetAppName(appName);
            root = UIViewController::make();
            navigation = UINavigationController::make(root);
            list = List::make(collector->url("/"));
            navigation->pushViewController(list, true);
        });
        // Polls because the reply arrives asynchronously, and reads the screen's state on the main
        // thread. A reply that gives neither rows nor an alert would keep this waiting until it
        // times out.
        ASSERT_TRUE(waitUntil([&] {
            bool done = false;
            onMain([&] { done = !list->internalExperiments().empty() || navigation->presentedViewController(); });
            return done;
        }));
    }
    std::string screen() {
        std::string text;
        // Renders from the navigation controller, so the text includes the navigation bar and an
        // alert as well as the table.
        onMain([&] { text = ViewTreeRenderer::render(navigation); });
        return text;
    }
    // Needs at least one received request, since it reads the last element without checking.
    std::string lastRequestPath() { return collector->received().back().find("path")->stringOr(""); }

    std::unique_ptr<Collector> collector;
    std::shared_ptr<UIViewController> root;
    std::shared_ptr<UINavigationController> navigation;
    std::shared_ptr<List> list;
};

}  // namespace

TEST_F(ExperimentsScreensTest, TheListIsFetchedWithTheAppNameEncodedAndMergedWithTheDevicesVariants) {
    library()->setObject(Value("pt"), "languageCode");
    // The settings put e1 on a and e3 on b; a tester forced e3 to c earlier, which wins.
    library()->setObject(json(R"([{"name":"e3","variant":"b"},{"name":"e1","variant":"a"},{"variant":"x"}])"),
                         "kVQAnalyticsExperiments");
    // The entry for e1 has no currentVariant, so it overrides nothing and e1 keeps variant a from
    // the settings.
    library()->setObject(json(R"([{"id":"e3","currentVariant":"c"},{"id":"e1"}])"), kExperimentsKey);
    // A failing status with a list body is shown like any other.
    serve(R"([{"id":"e1","name":"First","status":"active","variants":[{"code":"a"},{"code":"b"}]},
              {"id":"e2","name":"Second"},
              {"id":"e3","name":"Third","status":"paused","variants":[{"code":"b"},{"code":"c"}]}])",
          500);
    // The space and the ampersand test the encoding: a bare & would end the app parameter early
    // and start another one, so the server must see Demo%20App%26co.
    open("Demo App&co");

    auto request = collector->received().back();
    EXPECT_EQ(request.find("method")->stringOr(""), "GET");
    EXPECT_EQ(request.find("path")->stringOr(""), "/info/experiments?platform=ios&app=Demo%20App%26co");
    EXPECT_EQ(request.find("headers")->find("User-Agent")->stringOr(""), "Orvanta-10.x");
    EXPECT_EQ(request.find("headers")->find("Language-Code")->stringOr(""), "pt");

    // The name of e2 shows as None because the reply gives it no status. The search test shows the
    // same for AB-2, which has variants but no status either.
    EXPECT_EQ(screen(),
              "[] right: search\n"
              "table\n"
              "  row 0: ID: e1 | Name: First (active) | Variant: a\n"
              "  row 1: ID: e2 | Name: None | Variant: none\n"
              "  row 2: ID: e3 | Name: Third (paused) | Variant: c\n");

    // Only experiments with variants get the extra "none" and open the variant screen.
    onMain([&] {
        EXPECT_FALSE(list->internalExperiments()[1]->variants());
        // Tapping an experiment without variants does nothing, so the list stays on top. The next
        // tap, on e1, shows that rows with variants do open.
        UIDriver::tapRow(list->tableView(), IndexPath{0, 1});
        EXPECT_EQ(navigation->topViewController(), list);
        UIDriver::tapRow(list->tableView(), IndexPath{0, 0});
        EXPECT_NE(navigation->topViewController(), list);
    });
    // The extra "none" comes after the served variants, so their row numbers match the order in
    // the reply. The tests below rely on this when they tap by row.
    EXPECT_EQ(screen(),
              "[]\n"
              "table\n"
              "  row 0: a [checkmark]\n"
              "  row 1: b\n"
              "  row 2: none\n");
}

TEST_F(ExperimentsScreensTest, AFailedFetchShowsTheNetworkAlertWhoseOKLeavesTheScreen) {
    struct Case {
        const char* what;
        std::string appName;
        std::optional<std::string> body;  // none: the connection is dropped
        bool requested;
    };
    // One bad element is enough to reject a whole list, as the mixed row shows. An empty app name
    // leads to the same alert without any request being sent.
    const Case cases[] = {
        {"not JSON", "demo", "<html>", true},
        {"a dictionary", "demo", R"({"id":"e1"})", true},
        {"a list of numbers", "demo", "[1, 2]", true},
        {"a mixed list", "demo", R"([{"id":"e1"}, 3])", true},
        {"a dropped connection", "demo", std::nullopt, true},
        {"no app name", "", "[]", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The collector keeps the requests of earlier rows, so each row compares with the count at
        // its own start.
        const auto before = collector->received().size();
        Collector::Answer answer;
        answer.body = c.body.value_or("");
        // Without a body the connection is cut instead of answered, which tests a transport
        // failure rather than an unreadable reply.
        answer.drop = !c.body;
        ASSERT_TRUE(collector->script("/info/experiments", {answer}));
        open(c.appName);
        // A dropped connection may be tried again by the HTTP client.
        EXPECT_EQ(collector->received().size() > before, c.requested);
        if (c.requested) {
            EXPECT_EQ(lastRequestPath(), "/info/experiments?platform=ios&app=demo");  // a plain name as it is
        }
        EXPECT_EQ(screen(), "[] right: search\ntable\nalert: \"Please check your internet connection\" [OK]\n");

        onMain([&] { EXPECT_TRUE(UIDriver::tapAlertButton(list, "OK")); });
        drainMain();  // the pop is scheduled on the main queue
        onMain([&] { EXPECT_EQ(navigation->topViewController(), root); });
    }
}

TEST_F(ExperimentsScreensTest, SearchFindsIdsAndNamesIgnoringCaseAndKeepsNamelessExperiments) {
    // The search uses the real name even where the row shows None: x1 matches through
    // "my_ab_test". AB-2 matches by its id, zz stays because it has no name, and q is dropped
    // because neither "q" nor "plain" contains "ab".
    serve(R"([{"id":"x1","name":"my_ab_test"},{"id":"AB-2","name":"other","variants":[{"code":"p"}]},{"id":"zz"},
              {"id":"q","name":"plain"}])");
    open("demo");
    onMain([&] {
        UIDriver::tap(list->navigationItem()->rightBarButtonItem());
        EXPECT_TRUE(list->isSearching());
        EXPECT_TRUE(list->searchBar()->isFirstResponder());
        UIDriver::type(list->searchBar(), "AB");
    });
    EXPECT_EQ(screen(),
              "[search \"AB\" (Search by ID or Name) cancel]\n"
              "table\n"
              "  row 0: ID: x1 | Name: None | Variant: none\n"
              "  row 1: ID: AB-2 | Name: None | Variant: none\n"
              "  row 2: ID: zz | Name: None | Variant: none\n");

    // A row of the results opens and forces that experiment; coming back, typing goes on.
    onMain([&] {
        UIDriver::tapRow(list->tableView(), IndexPath{0, 1});
        // Opening a result takes the focus from the search bar. It comes back when the variant
        // screen closes, so the search can go on.
        EXPECT_FALSE(list->searchBar()->isFirstResponder());
        auto variants = std::dynamic_pointer_cast<OVAnalyticsExperimentVariantTableViewController>(navigation->topViewController());
        ASSERT_TRUE(variants);
        // The one served variant, p, plus the added "none".
        EXPECT_EQ(variants->variants().size(), 2u);
        UIDriver::tapRow(variants->tableView(), IndexPath{0, 0});
        EXPECT_EQ(navigation->topViewController(), list);
        EXPECT_TRUE(list->searchBar()->isFirstResponder());
    });
    // Only the experiment that was forced is stored, not the whole fetched list.
    auto stored = library()->objectForKey(kExperimentsKey);
    ASSERT_TRUE(stored && stored->isArray() && stored->asArray()->size() == 1u);
    EXPECT_EQ(stored->asArray()->front().find("id")->stringOr(""), "AB-2");
    EXPECT_EQ(stored->asArray()->front().find("currentVariant")->stringOr(""), "p");

    // Cancelling clears the text and brings back all four rows. AB-2 now shows p, so the forced
    // choice reached the full list and not just the search results.
    onMain([&] { UIDriver::tapCancel(list->searchBar()); });
    EXPECT_EQ(screen(),
              "[] right: search\n"
              "table\n"
              "  row 0: ID: x1 | Name: None | Variant: none\n"
              "  row 1: ID: AB-2 | Name: None | Variant: p\n"
              "  row 2: ID: zz | Name: None | Variant: none\n"
              "  row 3: ID: q | Name: None | Variant: none\n");
    onMain([&] {
        EXPECT_FALSE(list->isSearching());
        EXPECT_EQ(list->searchBar()->text(), "");
    });
}

TEST_F(ExperimentsScreensTest, ForcingAVariantStoresItPostsTheChangeRecordsParticipationAndTheGettersServeIt) {
    library()->setObject(json(R"([{"name":"e1","variant":"a"},{"name":"e2","variant":"c"}])"), "kVQAnalyticsExperiments");
    // The state before the change: k1 and s belong to variant a of e1, k4 to variant c of e2, and
    // k3 to neither. It lets the checks below tell apart what is removed, kept and added.
    library()->setObject(json(R"({"k1":{"x":1},"k3":5,"s":5,"k4":[{"z":1}]})"), kSettingsWithSelectedVariantKey);
    // Variant b contains a null, n, which must not turn up in the merged settings.
    serve(R"([{"id":"e1","name":"One","status":"on","variants":[{"code":"a"},{"code":"b"}],
               "settings":{"a":{"k1":{"x":1},"s":5},"b":{"k2":{"y":2},"n":null}}},
              {"id":"e2","name":"Two","status":"on","variants":[{"code":"c"}],"settings":{"c":{"k4":[{"z":1}]}}}])");

    std::vector<std::string> posted;
    std::vector<Dictionary> participations;
    auto center = platform::foundation::NotificationCenter::defaultCenter();
    // The observers capture local variables by reference, so both have to be removed before the
    // test returns.
    auto changed = center->addObserver(kChangedExperimentVariantNotification, nullptr, nullptr,
                                       [&](const auto& n) { posted.push_back(n.name); });
    auto participated = center->addObserver("kExperimentParticipate", nullptr, nullptr,
                                            [&](const auto& n) { participations.push_back(n.userInfo); });
    open("demo");

    // Opens an experiment by its row and taps a variant by its row. It expects the list to be on
    // top both before and after, so calls can follow one another.
    auto force = [&](long row, long variantRow) {
        onMain([&] {
            UIDriver::tapRow(list->tableView(), IndexPath{0, row});
            auto variants = std::dynamic_pointer_cast<OVAnalyticsExperimentVariantTableViewController>(navigation->topViewController());
            // Guards the pointer used next: if the tap opened nothing, the cast gives null. The
            // ASSERT leaves only the inner lambda, not the whole test.
            ASSERT_TRUE(variants);
            UIDriver::tapRow(variants->tableView(), IndexPath{0, variantRow});
            EXPECT_EQ(navigation->topViewController(), list) << "choosing closes the variant screen";
        });
    };
    force(0, 1);  // e1: a -> b

    // The old variant's dictionary setting leaves, its scalar stays; the new one's come in.
    EXPECT_EQ(library()->objectForKey(kSettingsWithSelectedVariantKey),
              json(R"({"k2":{"y":2},"k3":5,"s":5,"k4":[{"z":1}]})"));
    EXPECT_TRUE(library()->boolForKey(kChangedExperimentVariantKey));
    auto stored = library()->objectForKey(kExperimentsKey);
    ASSERT_TRUE(stored && stored->isArray());
    // e2 has a variant from the settings but was not forced, so it has no entry here.
    ASSERT_EQ(stored->asArray()->size(), 1u);
    EXPECT_EQ(stored->asArray()->front().find("currentVariant")->stringOr(""), "b");
    EXPECT_EQ(posted.size(), 1u);
    ASSERT_EQ(participations.size(), 1u);
    EXPECT_EQ(participations[0], (Dictionary{{"name", Value("e1")}, {"variant", Value("b")}}));
    // Besides posting the notification, forcing a variant marks the experiment as active in the
    // manager.
    EXPECT_TRUE(OVAnalyticsInternals::experimentsManager(*OVAnalytics::shared())->activeExperiments().at("e1"));
    // The public getters answer from the new values at once, without another settings request.
    EXPECT_EQ(OVAnalytics::dictionaryForKey("k2"), (Dictionary{{"y", Value(2)}}));
    EXPECT_EQ(OVAnalytics::experimentVariantFor("e1"), "b");
    EXPECT_EQ(screen(),
              "[] right: search\n"
              "table\n"
              "  row 0: ID: e1 | Name: One (on) | Variant: b\n"
              "  row 1: ID: e2 | Name: Two (on) | Variant: c\n");

    force(1, 1);  // e2: c -> none; its list of dictionaries leaves, nothing is added
    // Variant c's k4 goes because it is a list of dictionaries, while k2 from the earlier choice
    // stays: changing one experiment leaves the other's settings alone.
    EXPECT_EQ(library()->objectForKey(kSettingsWithSelectedVariantKey), json(R"({"k2":{"y":2},"k3":5,"s":5})"));
    EXPECT_EQ(participations.size(), 1u) << "no participation in \"none\"";
    // The change notification is posted even for "none", unlike the participation.
    EXPECT_EQ(posted.size(), 2u);

    // Choosing b again replaces the old entry for e1 and moves it behind e2, so the stored order
    // becomes e2, e1.
    force(0, 1);  // e1 again, to b: still one entry for it, the last one
    stored = library()->objectForKey(kExperimentsKey);
    ASSERT_TRUE(stored && stored->isArray());
    ASSERT_EQ(stored->asArray()->size(), 2u);
    EXPECT_EQ(stored->asArray()->at(0).find("id")->stringOr(""), "e2");
    EXPECT_EQ(stored->asArray()->at(0).find("currentVariant")->stringOr(""), "none");
    EXPECT_EQ(stored->asArray()->at(1).find("id")->stringOr(""), "e1");
    EXPECT_FALSE(stored->asArray()->at(1).find("settings")) << "settings are not written back";
    center->removeObserver(changed);
    center->removeObserver(participated);
}

TEST_F(ExperimentsScreensTest, AScreenClosedBeforeTheReplyIsReleased) {
    Collector::Answer slow;
    slow.body = "[]";
    // Holds the reply back, so that the screen is gone while its request is still open.
    slow.delay = 0.3;
    ASSERT_TRUE(collector->script("/info/experiments", {slow}));
    std::weak_ptr<List> weak;
    // The screen and its navigation controller live only inside this block, so leaving it drops
    // the test's last strong references on the main thread.
    onMain([&] {
        OVAnalytics::configSetAppName("demo");
        auto screen = List::make(collector->url("/"));
        weak = screen;
        auto nav = UINavigationController::make(screen);
    });
    // The request has to reach the collector first, or the test would not show that a request in
    // progress leaves the screen free to go. A reply handler that held the screen strongly would
    // still keep it alive here.
    ASSERT_TRUE(collector->waitForRequests(1));
    EXPECT_TRUE(weak.expired());
}
