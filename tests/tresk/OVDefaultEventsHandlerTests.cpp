/*
 * Runs the default-events handler against a scripted launch environment and a recording logger,
 * then checks the exact sequence of events and attributes, their values, and what stays in user
 * defaults. Attributes appear in the recorded names with a leading "@", in order with the plain
 * event names. A launch builds a handler, logs the events and then sends the attributes. The
 * fixture replaces the logger with each new handler but keeps the defaults, so a later launch in
 * the same test is compared with what an earlier one stored. Other tests call deep-link and
 * search-ads attribution directly on the handler.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/FileManager.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/Sandbox.hpp"
#include "platform/foundation/Locale.hpp"
#include "platform/foundation/TimeZone.hpp"
#include "platform/iad/ADClient.hpp"
#include "platform/tracking/ATTrackingManager.hpp"
#include "platform/uikit/UIDevice.hpp"
#include "platform/uikit/UIScreen.hpp"
#include "support/PlatformFixture.hpp"
#include "support/RecordingEventLogger.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/DefaultEvents/OVDefaultEventsHandler.hpp"
#include "tresk/Main/DeviceInfo.hpp"
#include "tresk/Main/EnvironmentVariables.hpp"
#include "tresk/Main/HelperClasses/DependencyInjection/DependencyResolver.hpp"

using namespace platform;
using platform::foundation::Date;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using platform::tracking::ATTrackingManager;
using tresk::OVDefaultEventsHandler;

namespace {

/// Launch facts the test chooses; counts reads of the update date (each one stores the time).
class LaunchEnvironment final : public tresk::EnvironmentVariables {
public:
    bool newInstall = false;
    bool newUpdate = false;
    // Reads as a whole number, so the "version" attribute arrives as the integer 123 and not as
    // text.
    std::string version = "123";
    std::optional<std::string> advertisingId;
    int updateDateReads = 0;

    std::string currentVersion() override { return "2.1"; }
    bool isNewInstall() override { return newInstall; }
    bool isNewUpdate() override { return newUpdate; }
    // The start of 2026 in UTC. The update date below is 86400 seconds, one day, later, so the two
    // date attributes cannot be mistaken for each other.
    Date appInstallDate() override { return Date{1767225600.0}; }
    std::optional<Date> appUpdateDate() override {
        // Leaves before the counter, so only reads that yield a date are counted.
        if (!newUpdate) return std::nullopt;
        ++updateDateReads;
        return Date{1767312000.0};
    }
    std::int64_t dpi() override { return 460; }
    std::string platformString() override { return "iPhone 12"; }
    std::string versionString() override { return version; }
    std::string deviceId() override { return "DEVICE-1"; }
    std::optional<std::string> idForAdvertisers() override { return advertisingId; }
    // Tests presence only, so an empty identifier counts as enabled. The "ad_tracking_enabled"
    // attribute follows the system permission instead: the permission test expects true while no
    // identifier is set here.
    bool trackingEnabled() override { return advertisingId.has_value(); }
    std::string languageCode() override { return "de"; }
    std::optional<std::string> preferredLanguageCodeLocale(const foundation::Locale&) override { return "de"; }
};

class FixedAppState final : public tresk::AppStateProviding {
public:
    // Active goes with an "app_open" event in the install and ordinary launches; the update test
    // switches to background and expects none.
    tresk::AppState value = tresk::AppState::active;
    tresk::AppState state() const override { return value; }
};

class DefaultEventsTest : public ovtest::PlatformFixture {
protected:
    // Registers the environment object once; tests change its fields afterwards and the next
    // handler sees the new facts without another registration. Locale, system version and
    // permission are reached through static or shared accessors, so each test starts from known
    // values and overrides only those it is about.
    void SetUp() override {
        PlatformFixture::SetUp();
        tresk::DependencyResolver::shared().registerComponent<tresk::EnvironmentVariables>(environment);
        foundation::Locale::setCurrent("de_DE");
        uikit::UIDevice::current().setSystemVersion("16.4");
        ATTrackingManager::setTrackingAuthorizationStatus(ATTrackingManager::AuthorizationStatus::authorized);
        defaults = tresk::PlatformUserDefaults::ovanalytics();
    }

    // Makes a new logger along with the handler, so assertions through `logger` see only the
    // latest handler's calls, while defaults, app state and environment carry over. An empty
    // facade language is no override: the ordinary-launch test then gets its language from the
    // current locale.
    std::shared_ptr<OVDefaultEventsHandler> makeHandler(std::string facadeLanguage = "") {
        logger = std::make_shared<ovtest::RecordingEventLogger>();
        return OVDefaultEventsHandler::make(defaults, appState, logger, [facadeLanguage] { return facadeLanguage; });
    }
    /// One launch as the facade runs it: the events, then the attributes.
    std::vector<std::string> launch(const std::string& country, bool force = false, std::string facadeLanguage = "") {
        // The handler ends with this call, but the fixture still holds the logger, so a test can
        // look at attribute values after the launch returns.
        auto handler = makeHandler(std::move(facadeLanguage));
        handler->logDefaultEvents();
        handler->trySendUserAttributes("Demo", country, force);
        return logger->names();
    }

    std::shared_ptr<LaunchEnvironment> environment = std::make_shared<LaunchEnvironment>();
    std::shared_ptr<FixedAppState> appState = std::make_shared<FixedAppState>();
    std::shared_ptr<ovtest::RecordingEventLogger> logger;
    tresk::UserDefaultsRef defaults;
};

// The expected order is split in two because an update launch puts "@latest_update_date" directly
// after "@install_date".
const std::vector<std::string> kFullAttributes{
    "@app", "@platform", "@manufacturer", "@os_version", "@timezone", "@device_model", "@device_id", "@app_version", "@version",
    "@install_date"};
// The advertising identifier, if there is one, and the tracking flag follow these and are added by
// the individual tests.
const std::vector<std::string> kFullAttributesTail{"@country_code", "@language_code", "@device_language_code",
                                                   "@internal_storage_size", "@is_tablet", "@screen_resolution_x",
                                                   "@screen_resolution_y", "@dpi", "@device_ram_size"};

// Joins the parts in argument order and keeps duplicates, so the result can be compared with the
// recorded sequence as it stands.
std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

}  // namespace

TEST_F(DefaultEventsTest, AFreshInstallSendsTheInstallOpenAndEveryAttributeInOrder) {
    environment->newInstall = true;
    environment->advertisingId = "AD-1";
    uikit::UIDevice::current().setUserInterfaceIdiom(uikit::UIUserInterfaceIdiom::pad);
    // The storage size is above zero only once the Documents folder exists; the update test leaves
    // the folder out and gets 0.
    ASSERT_TRUE(foundation::FileManager::createDirectory(foundation::Sandbox::documents()));
    auto names = launch("fr", false, "es");
    EXPECT_EQ(names, concat({{"app_install", "app_open"}, kFullAttributes, kFullAttributesTail,
                             {"@advertising_id", "@ad_tracking_enabled"}}));

    // A copy held in a local, which keeps the payload reference on the next line valid.
    auto calls = logger->calls();
    const Value& install = calls[0].payload;
    if (const Value* stamp = install.find("install_timestamp")) {  // when the file system records creation
        ASSERT_EQ(stamp->type(), Value::Type::Integer);
        // Both sides are in milliseconds: the current time in seconds is multiplied by 1000, and
        // 3.6e6 allows a difference of one hour.
        EXPECT_NEAR(static_cast<double>(*stamp->int64Value()), std::time(nullptr) * 1000.0, 3.6e6);  // the real disk's clock
    }
    EXPECT_EQ(logger->attribute("app"), Value("Demo"));
    EXPECT_EQ(logger->attribute("platform"), Value("apple"));
    EXPECT_EQ(logger->attribute("os_version"), Value("16.4"));
    EXPECT_EQ(logger->attribute("timezone"), Value(foundation::TimeZone::current().identifier()));
    EXPECT_EQ(logger->attribute("device_model"), Value(tresk::DeviceInfo::shared()->platformString()));
    EXPECT_EQ(logger->attribute("app_version"), Value("2.1"));
    EXPECT_EQ(logger->attribute("version")->int64Value(), 123);
    EXPECT_EQ(logger->attribute("install_date"), Value(tresk::SharedDateFormatter::string(Date{1767225600.0})));
    EXPECT_EQ(logger->attribute("country_code"), Value("fr"));  // full mode keeps the case
    EXPECT_EQ(logger->attribute("language_code"), Value("es"));  // the facade's wins
    EXPECT_EQ(logger->attribute("device_language_code"), Value("de"));
    EXPECT_GT(logger->attribute("internal_storage_size")->int64Value().value_or(0), 0);
    EXPECT_EQ(logger->attribute("is_tablet"), Value(true));
    EXPECT_EQ(logger->attribute("screen_resolution_x")->doubleValue(), 1170.0);
    EXPECT_EQ(logger->attribute("screen_resolution_y")->doubleValue(), 2532.0);
    EXPECT_EQ(logger->attribute("dpi")->int64Value(), tresk::DeviceInfo::shared()->dpi());
    // Checks only that the size is an unsigned number, not how large it is.
    EXPECT_EQ(logger->attribute("device_ram_size")->type(), Value::Type::Unsigned);
    EXPECT_EQ(logger->attribute("ad_tracking_enabled"), Value(true));
    EXPECT_EQ(defaults->stringForKey(OVDefaultEventsHandler::kCountryCodeKey), "fr");
    EXPECT_EQ(defaults->stringForKey(OVDefaultEventsHandler::kLanguageCodeKey), "es");
    EXPECT_EQ(defaults->stringForKey(OVDefaultEventsHandler::kDeviceLanguageCodeKey), std::nullopt);  // change mode only
    EXPECT_EQ(defaults->stringForKey(OVDefaultEventsHandler::kAdvertisingIdKey), "AD-1");
    // The permission is stored as a number, not a flag: 2 for authorised, 3 for denied or not yet
    // determined, as the permission test lists.
    EXPECT_EQ(defaults->integerForKey(OVDefaultEventsHandler::kTrackingEnabledKey), 2);
    EXPECT_EQ(iad::ADClient::requestCount(), 1);  // search ads asked on a fresh install only
}

TEST_F(DefaultEventsTest, AnUpdateSendsTheUpdateAndTheFullListWithTheUpdateDate) {
    environment->newUpdate = true;
    environment->version = "1.2.3";  // not a whole number: no "version"
    appState->value = tresk::AppState::background;
    auto names = launch("de");
    auto head = kFullAttributes;
    // Works on a copy so the shared list stays whole for other tests. The name must be in the
    // list, because erasing at end() is undefined.
    head.erase(std::find(head.begin(), head.end(), "@version"));
    // No "@advertising_id" is expected since the environment has no identifier, yet the tracking
    // flag is still sent.
    EXPECT_EQ(names, concat({{"app_update"}, head, {"@latest_update_date"}, kFullAttributesTail, {"@ad_tracking_enabled"}}));
    // The update event carries an empty dictionary, unlike the install event, which may hold a
    // timestamp.
    EXPECT_EQ(logger->calls()[0].payload, Value(Dictionary{}));
    EXPECT_EQ(logger->attribute("latest_update_date"), Value(tresk::SharedDateFormatter::string(Date{1767312000.0})));
    EXPECT_EQ(environment->updateDateReads, 2);  // after the event and for the attribute
    EXPECT_EQ(logger->attribute("internal_storage_size")->int64Value(), 0);  // no Documents folder yet
    EXPECT_EQ(iad::ADClient::requestCount(), 0);
}

// Neither an install nor an update, so the handler works in change mode: a fact is sent only if it
// differs from its stored value.
TEST_F(DefaultEventsTest, AnOrdinaryLaunchSendsOnlyWhatChanged) {
    // Plays the part of an earlier launch by storing the facts that the first launch below will
    // find unchanged.
    defaults->setObject(Value("de"), OVDefaultEventsHandler::kCountryCodeKey);
    defaults->setObject(Value("de"), OVDefaultEventsHandler::kLanguageCodeKey);
    defaults->setObject(Value("de"), OVDefaultEventsHandler::kDeviceLanguageCodeKey);
    defaults->setObject(Value("AD-1"), OVDefaultEventsHandler::kAdvertisingIdKey);
    environment->advertisingId = "AD-1";

    EXPECT_EQ(launch("de"), (std::vector<std::string>{"app_open", "@ad_tracking_enabled"}));

    // Changes language and identifier together with the country passed to the next launch, so four
    // stored values differ at once.
    foundation::Locale::setCurrent("it_IT");
    environment->advertisingId = "AD-2";
    EXPECT_EQ(launch("fr"), (std::vector<std::string>{"app_open", "@country_code", "@language_code", "@device_language_code",
                                                      "@advertising_id", "@ad_tracking_enabled"}));
    // Change mode sends the country in upper case but stores it as passed. Given "fr", it sends
    // "FR" and keeps "fr", so the same input compares equal at the next launch.
    EXPECT_EQ(logger->attribute("country_code"), Value("FR"));
    EXPECT_EQ(defaults->stringForKey(OVDefaultEventsHandler::kCountryCodeKey), "fr");
    // Comes from the current locale "it_IT"; the environment would still answer "de".
    EXPECT_EQ(logger->attribute("language_code"), Value("it"));
    EXPECT_EQ(defaults->stringForKey(OVDefaultEventsHandler::kDeviceLanguageCodeKey), "it");

    // Stored values are compared, not what was sent: a third launch with the same facts is quiet.
    EXPECT_EQ(launch("fr"), (std::vector<std::string>{"app_open", "@ad_tracking_enabled"}));
}

TEST_F(DefaultEventsTest, TheTrackingPermissionIsSentEveryLaunchAndItsStateStored) {
    // Maps a system permission to the flag that is sent and the number that is stored; two
    // different refusals share the number 3.
    struct Case {
        ATTrackingManager::AuthorizationStatus status;
        bool enabled;
        std::int64_t state;
    };
    // Authorised appears twice on purpose: the second pass finds state 2 already stored and must
    // still send the flag.
    for (const auto& c : {Case{ATTrackingManager::AuthorizationStatus::authorized, true, 2},
                          Case{ATTrackingManager::AuthorizationStatus::authorized, true, 2},
                          Case{ATTrackingManager::AuthorizationStatus::denied, false, 3},
                          Case{ATTrackingManager::AuthorizationStatus::notDetermined, false, 3}}) {
        ATTrackingManager::setTrackingAuthorizationStatus(c.status);
        auto handler = makeHandler();
        handler->trySendUserAttributes("Demo", "de", false);
        EXPECT_EQ(logger->attribute("ad_tracking_enabled"), Value(c.enabled));
        EXPECT_EQ(defaults->integerForKey(OVDefaultEventsHandler::kTrackingEnabledKey), c.state);
        EXPECT_EQ(handler->advertisingEnabledState(), c.state);
    }
    environment->advertisingId = "";  // an empty identifier is never sent
    // Forced, so the full list goes out even though this is neither an install nor an update.
    makeHandler()->trySendUserAttributes("Demo", "de", true);
    EXPECT_FALSE(logger->attribute("advertising_id"));
}

// With no country passed in, full mode falls back to the region of the current locale, and does
// without the attribute if the locale has none.
TEST_F(DefaultEventsTest, FullModeWithoutAnyCountryStoresAndSendsNone) {
    // A language with no region, so the fallback finds nothing either.
    foundation::Locale::setCurrent("de");
    makeHandler()->trySendUserAttributes("Demo", "", true);
    EXPECT_FALSE(logger->attribute("country_code"));
    // The key stays absent; no empty text is written in its place.
    EXPECT_EQ(defaults->objectForKey(OVDefaultEventsHandler::kCountryCodeKey), std::nullopt);
    foundation::Locale::setCurrent("de_AT");
    makeHandler()->trySendUserAttributes("Demo", "", true);
    // The region part of "de_AT" supplies the missing country.
    EXPECT_EQ(logger->attribute("country_code"), Value("AT"));
}

// Only the "utm_" parameters are taken, so "other=1" is dropped. Each becomes its own attribute,
// and a last one holds them all as a dictionary.
TEST_F(DefaultEventsTest, DeepLinkParametersBecomeAttributesPrefixedOnAFreshInstall) {
    auto url = *foundation::URL::fromString("myapp://promo?utm_campaign=x&utm_source=mail&other=1");
    environment->newInstall = true;
    auto handler = makeHandler();
    handler->logAppAttribution(url);
    EXPECT_EQ(logger->names(), (std::vector<std::string>{"@install_utm_campaign", "@install_utm_source", "@app_attribution"}));
    EXPECT_EQ(logger->attribute("install_utm_campaign"), Value("x"));
    // The "install_" prefix applies to the separate attributes only; the keys inside the
    // dictionary keep their plain names.
    EXPECT_EQ(logger->attribute("app_attribution"), Value(Dictionary{{"utm_campaign", "x"}, {"utm_source", "mail"}}));

    environment->newInstall = false;
    handler = makeHandler();
    handler->logAppAttribution(url);
    EXPECT_EQ(logger->attribute("utm_campaign"), Value("x"));
    // One "utm_source" without a value makes the whole link count for nothing, even though
    // "utm_source=a" precedes it. The link after it has no parameters at all.
    handler->logAppAttribution(*foundation::URL::fromString("myapp://promo?utm_source=a&utm_source"));
    handler->logAppAttribution(*foundation::URL::fromString("myapp://promo"));
    // The three are the campaign, the source and the dictionary from the first link.
    EXPECT_EQ(logger->names().size(), 3u);  // neither adds anything
}

TEST_F(DefaultEventsTest, SearchAdsDetailsMapToInstallAttributes) {
    // The handler looks for the record under this key, so the helper wraps the inner dictionary
    // the way the answer arrives.
    auto details = [](Dictionary record) { return Dictionary{{"Version3.1", std::move(record)}}; };
    // The complete record that the variants below copy and change in one place. Campaign name and
    // keyword get attributes of their own; group and organisation travel only inside
    // "install_info".
    Dictionary attributed{{"iad-attribution", true}, {"iad-adgroup-name", "Shoes"}, {"iad-campaign-name", "Spring"},
                          {"iad-keyword", "running"}, {"iad-org-name", "Org"}};
    struct Case {
        const char* label;
        std::optional<Dictionary> details;
        std::vector<std::string> expected;
    };
    Dictionary placeholder = attributed;
    // This exact group name marks the record as sample data, and nothing is sent although the
    // attribution flag is true.
    placeholder["iad-adgroup-name"] = "AdGroupName";
    Dictionary textFlag = attributed;
    // The flag has to be a real boolean; the text "true" is not accepted.
    textFlag["iad-attribution"] = "true";
    Dictionary notAttributed = attributed;
    notAttributed["iad-attribution"] = false;
    // An empty campaign name and a numeric keyword are skipped one by one, while source and info
    // still go out.
    Dictionary emptyNames{{"iad-attribution", true}, {"iad-campaign-name", ""}, {"iad-keyword", 3}};
    // A date has no JSON form, so "install_info" is left out, but the keyword is still sent as
    // "install_utm_term".
    Dictionary unserialisable{{"iad-attribution", true}, {"iad-click-date", Date{1.0}}, {"iad-keyword", "k"}};
    const Case cases[] = {
        {"attributed", details(attributed), {"@install_source", "@install_info", "@install_utm_campaign", "@install_utm_term"}},
        {"placeholder group", details(placeholder), {}},
        {"flag as text", details(textFlag), {}},
        {"not attributed", details(notAttributed), {}},
        {"no details", std::nullopt, {}},
        {"record not a dictionary", Dictionary{{"Version3.1", "x"}}, {}},
        {"empty or non-text names", details(emptyNames), {"@install_source", "@install_info"}},
        {"record not JSON", details(unserialisable), {"@install_source", "@install_utm_term"}},
    };
    for (const auto& c : cases) {
        // A new handler brings an empty logger, so one case's attributes cannot appear in the
        // next.
        auto handler = makeHandler();
        handler->fireAdAttribution(c.details);
        EXPECT_EQ(logger->names(), c.expected) << c.label;
    }
    auto handler = makeHandler();
    handler->fireAdAttribution(details(attributed));
    EXPECT_EQ(logger->attribute("install_source"), Value("appstoresearch"));
    // The info is JSON text of the inner record without its version key. It is parsed before
    // comparing, so key order in the text does not matter.
    auto info = foundation::JSONSerialization::jsonObject(*logger->attribute("install_info")->asString());
    ASSERT_TRUE(info);
    EXPECT_EQ(*info, Value(attributed));
}

TEST_F(DefaultEventsTest, AFreshInstallAsksSearchAdsAndTheAnswerArrivesFromItsThread) {
    environment->newInstall = true;
    // The answer must be in place before the events are logged, because logging them on a fresh
    // install is what sends the request.
    iad::ADClient::setAttributionDetails(Dictionary{{"Version3.1", Dictionary{{"iad-attribution", true}, {"iad-keyword", "k"}}}});
    auto handler = makeHandler();
    handler->logDefaultEvents();
    // The answer comes asynchronously, so the test polls. The term is the last attribute sent for
    // this record, so once it is there the source checked next has been logged too.
    ASSERT_TRUE(waitUntil([&] { return logger->attribute("install_utm_term").has_value(); }));
    EXPECT_EQ(logger->attribute("install_source"), Value("appstoresearch"));
}
