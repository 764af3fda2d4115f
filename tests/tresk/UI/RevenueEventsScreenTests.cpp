// The debug console's revenue transactions screen: the sections built from the debug records,
// the text it copies, and the screen over the facade's store manager.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/foundation/Locale.hpp"
#include "platform/store/StoreDriver.hpp"
#include "platform/uikit/UIBarButtonItem.hpp"
#include "platform/uikit/UIDriver.hpp"
#include "platform/uikit/UINavigationController.hpp"
#include "platform/uikit/UINavigationItem.hpp"
#include "platform/uikit/UIPasteboard.hpp"
#include "platform/uikit/ViewTreeRenderer.hpp"
#include "support/FacadeFixture.hpp"
#include "support/StoreEntries.hpp"
#include "tresk/Core/Dispatcher.hpp"
#include "tresk/Main/OVAnalytics.hpp"
#include "tresk/Main/OVAnalyticsInternals.hpp"
#include "tresk/Main/UI/View/OVAnalyticsRevenueEventsViewController.hpp"
#include "tresk/Main/UI/View/OVAnalyticsSubtitleTableViewCell.hpp"
#include "tresk/Revenue/AppStoreManager.hpp"

using namespace tresk;
using namespace platform::uikit;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using Type = AppStoreEventDebugRecordType;
using Model = OVAnalyticsRevenueEventsViewModel;

namespace {

// Serves whatever map the test puts into `records`. The return by value hands out a copy, so a
// model built from it can't change the test's own records.
class StubRecords final : public AppStoreEventDebugRecordsProvider {
public:
    AppStoreEventDebugRecords allDebugRecords() const override { return records; }
    AppStoreEventDebugRecords records;
};

// `at` is in seconds since 1970 and may carry a fraction, which the screen shows as milliseconds.
// The details are moved in, so the caller's dictionary is used up.
AppStoreEventDebugRecord record(double at, std::string name, Dictionary info) {
    return AppStoreEventDebugRecord{Date{at}, std::move(name), std::move(info)};
}

// 2024-12-29 23:59:58 UTC, a Sunday: by week-based year these last days are already 2025.
constexpr double kSundayBeforeNewYear = 1735516798;
// Added to a fixed moment it keeps the time of day, because the fixture sets UTC, a zone without
// clock changes.
constexpr double kDay = 86400;

/// The device in UTC with English formats, for known date texts.
class RevenueEventsViewModelTest : public ovtest::PlatformFixture {
protected:
    // The zone and the locale are process-wide, so both are fixed here before a model formats its
    // first date. The old zone is copied into a string at once, as `setenv` may overwrite the
    // memory that `getenv` points to.
    void SetUp() override {
        PlatformFixture::SetUp();
        if (const char* zone = std::getenv("TZ")) savedZone = zone;
        setenv("TZ", "UTC", 1);
        platform::foundation::Locale::setCurrent("en_US");
    }
    // Puts the zone back as it was for later tests in the same process. An empty `savedZone` means
    // that TZ was not set at all, which differs from being set to an empty text, so the variable
    // is then removed.
    void TearDown() override {
        if (savedZone) setenv("TZ", savedZone->c_str(), 1);
        else unsetenv("TZ");
        PlatformFixture::TearDown();
    }
    // Filled in SetUp, and left without a value when the process had no TZ.
    std::optional<std::string> savedZone;
};

}  // namespace

TEST_F(RevenueEventsViewModelTest, WithoutRecordsEachOfTheThreeSectionsSaysSoAndCopyingStillWorks) {
    // A model without a provider has no sections, which is not the same as a provider without
    // records: that one still yields three sections, each with a placeholder row, and counts as a
    // valid source.
    const Model empty;
    EXPECT_TRUE(empty.items().empty());
    EXPECT_FALSE(empty.isValidDataSource());
    EXPECT_FALSE(empty.textToCopy());

    StubRecords provider;
    provider.records[Type::handled] = {};  // present but empty reads as missing
    const Model model(provider);
    EXPECT_TRUE(model.isValidDataSource());
    ASSERT_EQ(model.items().size(), 3u);
    // The order is fixed as emitted, handled, tracked. It doesn't depend on which types are
    // present in the map: here just the handled one has an entry.
    const char* titles[] = {"Emitted transactions (0 items)", "Handled transactions (0 items)", "Tracked transactions (0 items)"};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(model.items()[i].title, titles[i]);
        EXPECT_EQ(model.items()[i].list, (std::vector<OVAnalyticsItemCellViewModel>{{"No items found", ""}}));
    }
    // The copied form of a section is a line break, the title, a blank line, then its rows as
    // title, space, details and line break. The placeholder has empty details, which is why a
    // space stands before its line break.
    EXPECT_EQ(model.textToCopy(),
              "\nEmitted transactions (0 items)\n\nNo items found \n"
              "\nHandled transactions (0 items)\n\nNo items found \n"
              "\nTracked transactions (0 items)\n\nNo items found \n");
}

TEST_F(RevenueEventsViewModelTest, RecordsBecomeCountedSectionsOfDateStateAndDetails) {
    StubRecords provider;
    // Two details become one text with a line break between the "key: value" pairs, so a single
    // record stays a single row.
    provider.records[Type::handled] = {record(kSundayBeforeNewYear, "purchased",
                                              {{"product_id", Value("coins")}, {"transaction_id", Value("t1")}})};
    // The quarter second must come out as ".250". A double holds 0.25 exactly at this size, so the
    // expected milliseconds don't hang on rounding.
    provider.records[Type::tracked] = {
        record(kSundayBeforeNewYear + 0.25, "purchased", {{"product_id", Value("coins")}}),
        record(kSundayBeforeNewYear + kDay, "failed (paymentCancelled)", {{"when", Value(Date{kSundayBeforeNewYear + 2 * kDay})}})};
    const Model model(provider);

    ASSERT_EQ(model.items().size(), 3u);
    EXPECT_EQ(model.items()[0].title, "Emitted transactions (0 items)");
    EXPECT_EQ(model.items()[1].title, "Handled transactions (1 items)");
    EXPECT_EQ(model.items()[2].title, "Tracked transactions (2 items)");
    // The row title joins the formatted date and the record's name with a space. The details go
    // into the second text of the cell model.
    EXPECT_EQ(model.items()[1].list,
              (std::vector<OVAnalyticsItemCellViewModel>{{"29.12.2024 23:59:58.000 purchased", "product_id: coins\ntransaction_id: t1"}}));
    // A date among the details is written with the screen's formatter.
    EXPECT_EQ(model.items()[2].list,
              (std::vector<OVAnalyticsItemCellViewModel>{{"29.12.2024 23:59:58.250 purchased", "product_id: coins"},
                                                         {"30.12.2024 23:59:58.000 failed (paymentCancelled)",
                                                          "when: 31.12.2024 23:59:58.000"}}));
    // Details are copied with their inner line breaks, so the handled record takes two lines and
    // "transaction_id: t1" starts at the margin like a new row.
    EXPECT_EQ(model.textToCopy(),
              "\nEmitted transactions (0 items)\n\nNo items found \n"
              "\nHandled transactions (1 items)\n\n29.12.2024 23:59:58.000 purchased product_id: coins\ntransaction_id: t1\n"
              "\nTracked transactions (2 items)\n\n29.12.2024 23:59:58.250 purchased product_id: coins\n"
              "30.12.2024 23:59:58.000 failed (paymentCancelled) when: 31.12.2024 23:59:58.000\n");
}

// Weeks start on Sunday in en_US, and the week from 29 December 2024 holds 1 January 2025, so a
// week-based year would print 2025 for the first three cases. The last case adds 3 s to 31
// December 23:59:58 and lands on 00:00:01 of the real new year.
TEST_F(RevenueEventsViewModelTest, TheLastDaysOfTheYearShowTheirOwnYear) {
    const struct {
        double at;
        const char* shown;
    } cases[] = {
        {kSundayBeforeNewYear, "29.12.2024 23:59:58.000 x"},
        {kSundayBeforeNewYear + kDay, "30.12.2024 23:59:58.000 x"},
        {kSundayBeforeNewYear + 2 * kDay, "31.12.2024 23:59:58.000 x"},
        {kSundayBeforeNewYear + 2 * kDay + 3, "01.01.2025 00:00:01.000 x"},
    };
    for (const auto& c : cases) {
        StubRecords provider;
        // A record without details still makes a row. Emitted is the first section, so the row is
        // found at `items()[0].list[0]`.
        provider.records[Type::emitted] = {record(c.at, "x", {})};
        EXPECT_EQ(Model(provider).items()[0].list[0].title, c.shown);
    }
}

TEST_F(RevenueEventsViewModelTest, ACellOfAnyStyleShowsATitleAndDetailsOverAsManyLinesAsNeeded) {
    // The style asked for is overridden by the subtitle style. UIKit's default style has no detail
    // label, so honouring the request would leave the details with nowhere to go.
    for (auto style : {UITableViewCellStyle::defaultStyle, UITableViewCellStyle::value1, UITableViewCellStyle::subtitle}) {
        auto cell = OVAnalyticsSubtitleTableViewCell::make(style, std::string("eventCell"));
        EXPECT_EQ(cell->style(), UITableViewCellStyle::subtitle);
        EXPECT_EQ(cell->reuseIdentifier(), "eventCell");
        cell->setUpWith({"title", "a\nb"});
        EXPECT_EQ(cell->textLabel()->text(), "title");
        EXPECT_EQ(cell->detailTextLabel()->text(), "a\nb");
        // Zero lifts the limit on lines in UIKit. With the usual limit of one line, details such
        // as "a\nb" would be cut after the first pair.
        EXPECT_EQ(cell->textLabel()->numberOfLines(), 0);
        EXPECT_EQ(cell->detailTextLabel()->numberOfLines(), 0);
    }
}

// --- The screen over the facade ----------------------------------------------------------------

namespace {

// Used twice: the fixture gets it through `signingKey()` and the purchase test configures the app
// with it, so both ends hold the same key.
constexpr const char* kSigningKey = "revenue-screen-secret:revenue-screen-public";

// Runs the screen inside a navigation controller on top of the real facade. UI objects are made,
// read and released on the main thread through `onMain`, while revenue work runs on queues of its
// own and has to be settled before records are compared.
class RevenueEventsScreenTest : public ovtest::FacadeFixture {
protected:
    std::string signingKey() const override { return kSigningKey; }

    // Tracking is switched off and its queued work run out before the screen goes and the base
    // fixture is taken down, so that no late block meets a half-dismantled facade. The controllers
    // are released on the main thread, where they were made.
    void TearDown() override {
        OVAnalytics::disableRevenueTracking();
        settleRevenue();
        onMain([&] {
            screen.reset();
            navigation.reset();
        });
        FacadeFixture::TearDown();
    }
    // Work for one purchase can hop between queues, and a block run late in a round may queue
    // another on a queue already drained. Repeating the round three times lets such follow-up work
    // finish too.
    void settleRevenue() {
        for (int i = 0; i < 3; ++i) {
            drain(NamedQueues::revenueTracking());
            platform::dispatch::DispatchQueue::global()->sync([] {});
            settle();
        }
    }
    // The screen becomes the root of a navigation controller so that its save button has a bar to
    // appear in. Its records are read when it is made, so tests call this after the purchases they
    // want listed.
    void open() {
        onMain([&] {
            screen = OVAnalyticsRevenueEventsViewController::make();
            navigation = UINavigationController::make(screen);
        });
    }
    // Rendering starts from the navigation controller, which puts the bar, the table and a
    // presented alert into one text.
    std::string rendering() {
        std::string text;
        onMain([&] { text = ViewTreeRenderer::render(navigation); });
        return text;
    }
    // A type without an entry in the map counts as zero, so waiting loops may call this before the
    // first record exists.
    static std::size_t count(Type type) {
        auto records = OVAnalyticsInternals::store(*OVAnalytics::shared())->allDebugRecords();
        auto it = records.find(type);
        return it == records.end() ? 0 : it->second.size();
    }
    static std::size_t tracked() { return count(Type::tracked); }
    static std::size_t emitted() { return count(Type::emitted); }

    std::shared_ptr<OVAnalyticsRevenueEventsViewController> screen;
    std::shared_ptr<UINavigationController> navigation;
};

}  // namespace

TEST_F(RevenueEventsScreenTest, WithoutRevenueTrackingTheListIsEmptyAndNothingCanBeCopied) {
    open();
    EXPECT_EQ(rendering(), "[] right: save (disabled)\ntable\n");
    // A known text on the pasteboard shows that a refused copy leaves it alone, rather than
    // clearing it.
    UIPasteboard::generalPasteboard().setString("kept");
    // Tapping a disabled button reports false and does nothing. The handler is then called
    // directly to get past the button, and must neither copy nor show its alert.
    onMain([&] {
        EXPECT_FALSE(UIDriver::tap(screen->navigationItem()->rightBarButtonItem()));
        screen->copyClicked(nullptr);  // even when reached: nothing to copy
        EXPECT_FALSE(screen->presentedViewController());
    });
    EXPECT_EQ(UIPasteboard::generalPasteboard().string(), "kept");

    // A model given to the loaded screen shows at once.
    onMain([&] {
        StubRecords provider;
        // The provider dies at the end of this block and the rendering comes later, so the model
        // must have built its rows from it by then.
        screen->setViewModel(std::make_shared<Model>(provider));
        EXPECT_TRUE(screen->navigationItem()->rightBarButtonItem()->isEnabled());
    });
    EXPECT_NE(rendering().find("section \"Tracked transactions (0 items)\"\n  row 0: No items found\n"), std::string::npos);
}

TEST_F(RevenueEventsScreenTest, AfterPurchasesTheThreeSectionsListTheRecordsAndCopyPutsTheirTextOnThePasteboard) {
    using platform::store::ProductType;
    using platform::store::StoreDriver;
    StoreDriver::setProducts({ovtest::storeEntry("coins", "0.99", ProductType::consumable())});
    OVAnalytics::configSetAppName("revenue-screen");
    OVAnalytics::configSetSigningKey(kSigningKey);
    OVAnalytics::configSetAnalyticsURL(collector->url("/events"));
    OVAnalytics::start();
    // Start-up is settled before tracking is switched on, and tracking is settled before the
    // purchase, so the purchase doesn't race with either set-up.
    settle();
    OVAnalytics::configSetRevenueTracking({});
    settleRevenue();
    StoreDriver::purchase("coins");
    ASSERT_TRUE(waitUntil([&] { return tracked() >= 3; })) << tracked();  // the classic start and success, the modern success
    // The wait ends as soon as three tracked records exist. Settling afterwards gives an unwanted
    // fourth the time to arrive, which makes the exact counts below meaningful.
    settleRevenue();

    open();
    const auto text = rendering();
    // Position 0 means the rendering begins with this text, so the button carries no "(disabled)"
    // and the emitted section comes first.
    EXPECT_EQ(text.find("[] right: save\ntable\n  section \"Emitted transactions (3 items)\"\n"), 0u) << text;
    EXPECT_NE(text.find("  section \"Handled transactions (3 items)\"\n"), std::string::npos);
    EXPECT_NE(text.find("  section \"Tracked transactions (3 items)\"\n"), std::string::npos);
    EXPECT_NE(text.find(" purchased | product_id: coins\n"), std::string::npos) << text;

    onMain([&] { EXPECT_TRUE(UIDriver::tap(screen->navigationItem()->rightBarButtonItem())); });
    // The pasteboard must hold the model's text unchanged; the next check pins its beginning, so
    // two equally empty texts could not pass.
    EXPECT_EQ(UIPasteboard::generalPasteboard().string(), screen->viewModel()->textToCopy());
    EXPECT_EQ(UIPasteboard::generalPasteboard().string()->find("\nEmitted transactions (3 items)\n\n"), 0u);
    EXPECT_NE(rendering().find("alert: \"All items are copied\" [OK]\n"), std::string::npos);

    // A snapshot: a later purchase shows only on a screen made afterwards.
    StoreDriver::purchase("coins");
    // More than three emitted records prove that the second purchase reached the store, so the
    // unchanged "(3 items)" below comes from the screen's snapshot and not from a purchase still
    // on its way.
    ASSERT_TRUE(waitUntil([&] { return emitted() > 3; }));
    settleRevenue();
    EXPECT_NE(rendering().find("(3 items)"), std::string::npos);
}
