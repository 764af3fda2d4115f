/*
 * Tests the facts an app keeps about itself across launches: install or update, device id, dates,
 * advertising id and language. A launch is imitated by relaunching the fixture, setting the bundle
 * versions and building new globals over the same stored defaults; a reinstall also deletes the
 * app container, while the keychain outlives it. Time comes from a controllable clock, so dates
 * and the keychain deadline are exact. Keychain writes finish in the background, so tests wait for
 * them before relying on the stored id.
 */
#include <gtest/gtest.h>

#include <future>

#include "platform/foundation/Bundle.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/security/Keychain.hpp"
#include "platform/security/ProgrammableKeychain.hpp"
#include "platform/tracking/ASIdentifierManager.hpp"
#include "platform/tracking/ATTrackingManager.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/HelperClasses/KeychainHelper.hpp"
#include "tresk/Main/OVAdvertisingId.hpp"
#include "tresk/Main/OVSharedGlobals.hpp"

namespace {

using platform::foundation::Bundle;
using platform::foundation::Date;
using platform::foundation::Value;
using platform::security::ProgrammableKeychain;
using platform::tracking::ATTrackingManager;
using tresk::OVSharedGlobals;
using tresk::PlatformUserDefaults;

// One key serves both stores, the user defaults and the keychain.
constexpr const char* kDeviceIdKey = "kVQOrvantaDeviceIdKey";

class OVSharedGlobalsTest : public ovtest::PlatformFixture {
protected:
    /// A launch of the host app at `version`, optionally after a reinstall (app container gone).
    std::shared_ptr<OVSharedGlobals> launch(const std::string& version, bool reinstall = false) {
        relaunch();
        // Has to happen before the globals open the defaults, so that they find no marker from the
        // earlier install.
        if (reinstall) std::filesystem::remove_all(platform::foundation::Sandbox::appContainer());
        Bundle::main().setInfoValue("CFBundleShortVersionString", Value(version));
        // The build version extends the short one, "3.4" to "3.4.100", so the tests can tell which
        // of the two a method returns.
        Bundle::main().setInfoValue("CFBundleVersion", Value(version + ".100"));
        return std::make_shared<OVSharedGlobals>(library());
    }
    static std::shared_ptr<PlatformUserDefaults> library() { return PlatformUserDefaults::ovanalytics(); }
    static std::optional<std::string> keychainId() { return tresk::KeychainHelper::getDataId(kDeviceIdKey); }
    static bool keychainHolds(const std::string& id) {
        // Polls because the id is saved to the keychain after deviceId() has returned.
        return waitUntil([&] { return keychainId() == id; });
    }
};

TEST_F(OVSharedGlobalsTest, InstallRelaunchUpdateAndReinstall) {
    // Fresh install.
    auto first = launch("3.4");
    EXPECT_TRUE(first->isNewInstall());
    EXPECT_FALSE(first->isNewUpdate());
    // The marker holds the version behind a fixed prefix; a later launch compares against it to
    // detect an update.
    EXPECT_EQ(library()->stringForKey("ov_old_version_key"), "Version 3.4");
    EXPECT_EQ(first->currentVersion(), "3.4");
    EXPECT_EQ(first->versionString(), "3.4.100");
    const std::string id = first->deviceId();
    // Five characters for "rand_" and 36 for the UUID.
    EXPECT_EQ(id.size(), 41u);
    EXPECT_TRUE(id.starts_with("rand_"));
    EXPECT_EQ(id.find_first_of("ABCDEF"), std::string::npos);
    // The version digit is at index 14 of a UUID, and the prefix moves it to 19.
    EXPECT_EQ(id[19], '4') << "a random (version 4) UUID";
    EXPECT_EQ(library()->stringForKey(kDeviceIdKey), id);
    EXPECT_EQ(first->deviceId(), id);
    // The reinstall at the end of this test depends on this write having finished.
    EXPECT_TRUE(keychainHolds(id));
    const Date installed = first->appInstallDate();
    EXPECT_EQ(installed, Date{1767225600.0});
    EXPECT_FALSE(first->appUpdateDate());

    // Relaunch with the same version: nothing changes, nothing is written.
    clock().advance(3600);
    auto second = launch("3.4");
    // Taken before the second launch answers anything, so a write by any of the calls below would
    // show up.
    auto before = library()->suite()->dictionaryRepresentation();
    EXPECT_FALSE(second->isNewInstall());
    EXPECT_FALSE(second->isNewUpdate());
    EXPECT_EQ(second->deviceId(), id);
    EXPECT_EQ(second->appInstallDate(), installed);
    EXPECT_EQ(library()->suite()->dictionaryRepresentation(), before);

    // New version: an update, dated now.
    clock().advance(3600);
    auto third = launch("3.5");
    EXPECT_FALSE(third->isNewInstall());
    EXPECT_TRUE(third->isNewUpdate());
    // The first call has already moved the marker to the new version; the answer must be
    // remembered, or a second comparison would find no difference.
    EXPECT_TRUE(third->isNewUpdate()) << "decided once";
    EXPECT_EQ(library()->stringForKey("ov_old_version_key"), "Version 3.5");
    auto updated = third->appUpdateDate();
    ASSERT_TRUE(updated);
    // Two advances of 3600 seconds since the start.
    EXPECT_EQ(*updated, Date{1767225600.0 + 7200});
    // The update date is stored as text in milliseconds: 1767232800 seconds times 1000. The
    // install date is stored as a formatted date instead.
    EXPECT_EQ(library()->stringForKey("kVQAnalyticsUpdateDate"), "1767232800000");

    // Reinstall: the app container is gone, the keychain gives the old id back.
    auto fourth = launch("3.5", true);
    // The id is fetched from the keychain only on request, so the defaults are still without it
    // here.
    EXPECT_FALSE(library()->stringForKey(kDeviceIdKey));
    EXPECT_TRUE(fourth->isNewInstall());
    EXPECT_FALSE(fourth->isNewUpdate());
    EXPECT_EQ(fourth->deviceId(), id);
    // The recovered id is copied back into the defaults, where later launches find it first.
    EXPECT_EQ(library()->stringForKey(kDeviceIdKey), id);
}

TEST_F(OVSharedGlobalsTest, SlowKeychainOnReinstallGivesANewIdAndDropsTheLateAnswer) {
    auto first = launch("1.0");
    const std::string old = first->deviceId();
    ASSERT_TRUE(keychainHolds(old));

    auto globals = launch("1.0", true);
    auto keychain = std::make_shared<ProgrammableKeychain>();
    platform::security::Keychain::installBackend(keychain);
    // Two seconds is well past the 500 ms that deviceId() is willing to wait.
    keychain->setDelay(ProgrammableKeychain::Operation::CopyMatching, 2.0);

    // Runs on another thread because deviceId() blocks until the clock moves, and this thread has
    // to move it.
    auto answer = std::async(std::launch::async, [globals] { return globals->deviceId(); });
    // The deadline and the keychain's own delay are both waiting on the clock.
    ASSERT_TRUE(waitUntil([&] { return clock().pendingTimers() == 2; }));
    // Stops just short of the deadline; the step of 0.01 below completes the 0.5 seconds.
    clock().advance(0.49);
    EXPECT_EQ(answer.wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    clock().advance(0.01);
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "returns at the 500 ms deadline";
    const std::string fresh = answer.get();
    EXPECT_NE(fresh, old);
    EXPECT_TRUE(fresh.starts_with("rand_"));
    EXPECT_EQ(library()->stringForKey(kDeviceIdKey), fresh);

    // The read answers late with the old id, then the save of the new one goes through.
    ASSERT_TRUE(waitUntil([&] { return clock().pendingTimers() == 2; }));
    // The old read began at time 0 and has 1.5 seconds left, so 2.0 gets past it and past a wait
    // of the full two seconds started at the deadline.
    clock().advance(2.0);
    EXPECT_EQ(globals->deviceId(), fresh);
    EXPECT_EQ(library()->stringForKey(kDeviceIdKey), fresh);
    // The check below reads through the same keychain and would otherwise wait on a clock that
    // nobody advances.
    keychain->setDelay(ProgrammableKeychain::Operation::CopyMatching, 0);
    EXPECT_TRUE(keychainHolds(fresh)) << "the new id replaces the old keychain value";
}

TEST_F(OVSharedGlobalsTest, StoredEmptyMarkerIsAnInstallAndAMissingVersionIsEmpty) {
    relaunch();
    // An empty marker counts the same as none at all, hence an install and not an update.
    library()->setObject(Value(""), "ov_old_version_key");
    Bundle::main().setInfoDictionary(std::nullopt);
    OVSharedGlobals globals(library());
    EXPECT_TRUE(globals.isNewInstall());
    EXPECT_FALSE(globals.isNewUpdate());
    EXPECT_EQ(globals.currentVersion(), "");
    EXPECT_EQ(globals.versionString(), "");
    // With no version to add, the marker is the prefix alone, including its trailing space.
    EXPECT_EQ(library()->stringForKey("ov_old_version_key"), "Version ");
}

TEST_F(OVSharedGlobalsTest, InstallDateConversions) {
    struct Case {
        const char* name;
        // No value stands for an absent key, which is different from the stored empty text in the
        // last case.
        std::optional<std::string> stored;
        Date expected;
        std::string storedAfter;
    };
    const Date now{1767225600.0};
    // Text in the date format is kept as it is, including the quarter second. Milliseconds are
    // divided by 1000 and rewritten in that format. Anything else, even "2024-31-01" with its
    // dashes, is replaced by the current time.
    const Case cases[] = {
        {"absent", std::nullopt, now, "2026-01-01T00:00:00.000Z"},
        {"formatted", "2024-01-31T12:00:00.250Z", Date{1706702400.25}, "2024-01-31T12:00:00.250Z"},
        {"milliseconds", "1706702400000", Date{1706702400.0}, "2024-01-31T12:00:00.000Z"},
        {"garbage", "soon", now, "2026-01-01T00:00:00.000Z"},
        {"a dash but no date", "2024-31-01", now, "2026-01-01T00:00:00.000Z"},
        {"empty", "", now, "2026-01-01T00:00:00.000Z"},
    };
    // One object serves all cases, so the date has to be read from the defaults on each call and
    // not remembered.
    OVSharedGlobals globals(library());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        library()->setObject(c.stored ? std::optional<Value>(*c.stored) : std::nullopt, "kVQAnalyticsInstalledDate");
        EXPECT_EQ(globals.appInstallDate(), c.expected);
        EXPECT_EQ(library()->stringForKey("kVQAnalyticsInstalledDate"), c.storedAfter);
    }
}

TEST_F(OVSharedGlobalsTest, AdvertisingIdRules) {
    // The two results differ when the host has not allowed the identifier: the globals then return
    // none, while the raw helper ignores that flag and still gives the id. From system 14 the
    // permission decides; before it, the older switch does.
    struct Case {
        const char* name;
        bool hostAllows;
        const char* system;
        ATTrackingManager::AuthorizationStatus status;
        bool legacySwitch;
        std::optional<std::string> expected;
        std::string raw;
    };
    using S = ATTrackingManager::AuthorizationStatus;
    const std::string id = "E621E1F8-C36C-495A-93FC-0C247A3E6E5F";
    const Case cases[] = {
        {"allowed and authorised", true, "17.0", S::authorized, false, id, id},
        {"host flag unset", false, "17.0", S::authorized, true, std::nullopt, id},
        {"tracking denied", true, "17.0", S::denied, true, std::nullopt, ""},
        {"not determined", true, "14.5", S::notDetermined, true, std::nullopt, ""},
        {"before 14: the switch decides", true, "13.7", S::denied, true, id, id},
        {"before 14: switch off", true, "13.7", S::authorized, false, std::nullopt, ""},
    };
    OVSharedGlobals globals(library());
    // Set in lower case, whereas the expected id is in upper case, so the result must be converted
    // on the way.
    platform::tracking::ASIdentifierManager::shared().setAdvertisingIdentifier("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.hostAllows) {
            library()->setBool(true, "kAnalyticsIDFAAllowed");
        } else {
            // Removed and not set to false, so the case covers a host that never stated a choice.
            library()->removeObjectForKey("kAnalyticsIDFAAllowed");
        }
        platform::uikit::UIDevice::current().setSystemVersion(c.system);
        ATTrackingManager::setTrackingAuthorizationStatus(c.status);
        platform::tracking::ASIdentifierManager::shared().setAdvertisingTrackingEnabled(c.legacySwitch);
        EXPECT_EQ(globals.idForAdvertisers(), c.expected);
        EXPECT_EQ(tresk::OVAdvertisingId::idForAdvertisers(), c.raw) << "never none, empty when not allowed";
    }
}

TEST_F(OVSharedGlobalsTest, PreferredLanguageCode) {
    struct Case {
        const char* locale;
        std::vector<std::string> preferred;
        std::optional<std::string> expected;
    };
    // The language comes from the locale; "-Hant" is added if the locale or the first preferred
    // language names that script, in any letter case. So "en_US" with "zh-Hant-TW" first gives
    // "en-Hant", but with it second just "en". "Hans" is dropped, and a locale without a language
    // gives none whatever is preferred.
    const Case cases[] = {
        {"zh_Hant", {"en-US"}, "zh-Hant"},
        {"zh-Hant-TW", {"zh-Hant-TW"}, "zh-Hant"},
        {"en_US", {"zh-Hant-TW", "en-US"}, "en-Hant"},
        {"en_US", {"en-US", "zh-Hant-TW"}, "en"},
        {"zh_TW", {"zh-hant-tw"}, "zh-Hant"},
        {"zh_Hans_CN", {"zh-Hans-CN"}, "zh"},
        {"de_DE", {"de-DE"}, "de"},
        {"de_DE", {}, "de"},
        {"", {"zh-Hant"}, std::nullopt},
    };
    OVSharedGlobals globals(library());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        platform::foundation::Locale::setPreferredLanguages(c.preferred);
        EXPECT_EQ(globals.preferredLanguageCodeLocale(platform::foundation::Locale(c.locale)), c.expected);
    }
    platform::foundation::Locale::setPreferredLanguages({"de-DE"});
    platform::foundation::Locale::setCurrent("de_DE");
    EXPECT_EQ(globals.languageCode(), "de");
    platform::foundation::Locale::setCurrent("");
    // Here a missing language becomes the word "unknown", where the method above returns no value.
    EXPECT_EQ(globals.languageCode(), "unknown");
}

TEST_F(OVSharedGlobalsTest, ConcurrentFirstCallersSeeOneIdAndOneDecision) {
    auto globals = launch("2.0");
    std::vector<std::future<std::pair<std::string, bool>>> callers;
    // Six threads ask a new object that has not answered yet. Each task holds its own shared
    // pointer, so the globals live until the last one is done.
    for (int i = 0; i < 6; ++i)
        callers.push_back(std::async(std::launch::async, [globals] { return std::make_pair(globals->deviceId(), globals->isNewInstall()); }));
    auto firstAnswer = callers.front().get();
    // Starts at 1 because a future can be read only once and the first has been used up. Differing
    // ids, or a second caller finding the marker already written, would break the equality.
    for (std::size_t i = 1; i < callers.size(); ++i) EXPECT_EQ(callers[i].get(), firstAnswer);
    EXPECT_TRUE(firstAnswer.second);
    EXPECT_TRUE(keychainHolds(firstAnswer.first));
}

}  // namespace
