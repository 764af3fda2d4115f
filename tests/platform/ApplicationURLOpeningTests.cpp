/*
 * Checks how a URL finds an app: its scheme is looked up among those of the installed apps, and a
 * successful opening is recorded and passed to the launch handler. There are two ways to open, a
 * plain call that returns its answer and one with options that reports through a completion on the
 * main queue. Installed apps, the record and the system version are process-wide.
 */
#include <gtest/gtest.h>

#include <atomic>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/uikit/ApplicationURLOpening.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "support/PlatformFixture.hpp"

using platform::foundation::URL;
using platform::uikit::ApplicationURLOpening;
using platform::uikit::InstalledApp;
using platform::uikit::OpenedURL;

class ApplicationURLOpeningTests : public ovtest::PlatformFixture {
protected:
    // The text must parse, since the optional is dereferenced without a check.
    static URL url(const char* text) { return *URL::fromString(text); }
};

TEST_F(ApplicationURLOpeningTests, SchemesOfInstalledAppsOpenAndEveryOpeningIsRecorded) {
    // The store's scheme works with nothing installed.
    EXPECT_TRUE(ApplicationURLOpening::canOpenURL(url("itms-apps://store/app/id1")));
    EXPECT_FALSE(ApplicationURLOpening::canOpenURL(url("viewer://x")));

    ApplicationURLOpening::installApp({"com.example.viewer", {"viewer", "view-2"}});
    // Schemes match without regard to case: the app was installed with the lower-case form.
    EXPECT_TRUE(ApplicationURLOpening::canOpenURL(url("VIEWER://x")));
    EXPECT_TRUE(ApplicationURLOpening::canOpenURL(url("view-2:")));
    // A relative reference has no scheme, so no app can claim it.
    EXPECT_FALSE(ApplicationURLOpening::canOpenURL(url("relative/path")));

    std::vector<std::string> launched;
    ApplicationURLOpening::setLaunchHandler([&](const OpenedURL& o) { launched.push_back(o.bundleIdentifier); });
    EXPECT_TRUE(ApplicationURLOpening::openURL(url("viewer://a")));
    EXPECT_FALSE(ApplicationURLOpening::openURL(url("missing://a")));
    // A null completion is allowed for a caller that doesn't need the answer.
    ApplicationURLOpening::openURL(url("itms-apps://store/app/id1"), {}, nullptr);

    auto opened = ApplicationURLOpening::openedURLs();
    // Three attempts but two records: the missing scheme leaves no trace here and does not reach
    // the launch handler either.
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].url.absoluteString(), "viewer://a");
    EXPECT_EQ(opened[0].bundleIdentifier, "com.example.viewer");
    EXPECT_FALSE(opened[0].withOptions);
    EXPECT_EQ(opened[1].bundleIdentifier, ApplicationURLOpening::kStoreBundleIdentifier);
    EXPECT_TRUE(opened[1].withOptions);
    EXPECT_EQ(launched, (std::vector<std::string>{"com.example.viewer", std::string(ApplicationURLOpening::kStoreBundleIdentifier)}));

    ApplicationURLOpening::removeApp("com.example.viewer");
    EXPECT_FALSE(ApplicationURLOpening::canOpenURL(url("viewer://x")));
}

TEST_F(ApplicationURLOpeningTests, TheCompletionArrivesOnTheMainQueue) {
    ApplicationURLOpening::installApp({"com.example.viewer", {"viewer"}});
    std::atomic<int> calls{0};
    std::atomic<bool> onMain{false}, answer{false};
    auto record = [&](bool ok) {
        onMain = platform::dispatch::DispatchQueue::isMainThread();
        answer = ok;
        ++calls;
    };
    // The completion is queued and writes to locals held by reference, so the queue has to be
    // drained before the checks and before the locals go.
    ApplicationURLOpening::openURL(url("viewer://a"), {}, record);
    drainMain();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(onMain);
    EXPECT_TRUE(answer);

    // Failure comes through the same completion with false, so a caller is answered either way.
    ApplicationURLOpening::openURL(url("missing://a"), {}, record);
    drainMain();
    EXPECT_EQ(calls, 2);
    EXPECT_FALSE(answer);
}

TEST_F(ApplicationURLOpeningTests, SystemVersionComparesPartByPart) {
    ApplicationURLOpening::setSystemVersion({10, 2, 1});
    // The first part that differs decides. Against 10.2.1, version 9.9.9 is met because 10 is
    // above 9, whatever follows; 10.3.0 is not met because 2 is below 3, although its patch number
    // is lower.
    struct Case {
        platform::uikit::OperatingSystemVersion version;
        bool atLeast;
    } cases[] = {{{10, 0, 0}, true}, {{10, 2, 1}, true}, {{10, 2, 2}, false}, {{9, 9, 9}, true}, {{11, 0, 0}, false}, {{10, 3, 0}, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ApplicationURLOpening::isOperatingSystemAtLeastVersion(c.version), c.atLeast)
            << c.version.majorVersion << "." << c.version.minorVersion << "." << c.version.patchVersion;

    // One setting of the device: what either side writes, both read.
    EXPECT_EQ(platform::uikit::UIDevice::current().systemVersion(), "10.2.1");
    ApplicationURLOpening::setSystemVersion({15, 0, 0});
    EXPECT_EQ(platform::uikit::UIDevice::current().systemMajorVersion(), 15);
    // A missing patch part counts as 0, so 16.4 meets 16.4.0 but not 16.4.1.
    platform::uikit::UIDevice::current().setSystemVersion("16.4");
    EXPECT_TRUE(ApplicationURLOpening::isOperatingSystemAtLeastVersion({16, 4, 0}));
    EXPECT_FALSE(ApplicationURLOpening::isOperatingSystemAtLeastVersion({16, 4, 1}));
}
