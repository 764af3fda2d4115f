/*
 * Runs a country code migration over a table of stored states and checks which code the library's
 * suite holds afterwards. For each row the test empties both suites, writes just the values the
 * row has, sets whether the group suite is available, migrates once and reads the result back. The
 * rows vary where the version is stored, which version it is and what the old record looks like.
 */
#include <gtest/gtest.h>

#include "platform/foundation/UserDefaults.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"
#include "tresk/Main/VersionMigrator.hpp"

namespace {

using platform::foundation::Dictionary;
using platform::foundation::Value;
using tresk::PlatformUserDefaults;

class VersionMigratorTest : public ovtest::PlatformFixture {};

constexpr const char* kGroup = "group.com.orvanta.shared";

TEST_F(VersionMigratorTest, CountryCodeMigrationTable) {
    struct Case {
        const char* name;
        // An empty optional leaves its key absent from the suite, which is a different state from
        // storing an empty text.
        std::optional<std::string> groupVersion, libraryVersion;
        bool groupAvailable;
        std::optional<std::string> libraryCode;
        std::optional<Value> groupRecord;
        std::optional<std::string> groupCode;
        std::optional<std::string> expected;
    };
    // This record holds text entries only. The row that adds the number 1 under "n" expects "FR",
    // so one non-text entry rules out the whole record, even with a usable "country_code" in it.
    const Value deRecord(Dictionary{{"country_code", Value("DE")}});
    const Case cases[] = {
        {"1.x in group, old record", "1.7.0", {}, true, {}, deRecord, {}, "DE"},
        {"existing code is kept", "1.7.0", {}, true, "US", deRecord, {}, "US"},
        {"1.x only in library suite", {}, "1.7.0", true, {}, deRecord, {}, "DE"},
        {"0.x falls back to the group's code", "0.9", {}, true, {}, {}, "FR", "FR"},
        {"record of another type", "1.0", {}, true, {}, Value("DE"), "FR", "FR"},
        {"record without the entry", "1.0", {}, true, {}, Value(Dictionary{{"code", Value("DE")}}), "FR", "FR"},
        {"record with a non-text entry", "1.0", {}, true, {}, Value(Dictionary{{"country_code", Value("DE")}, {"n", Value(1)}}), "FR", "FR"},
        {"nothing to carry over", "1.0", {}, true, {}, {}, {}, {}},
        {"group refused", {}, "1.7.0", false, {}, deRecord, {}, {}},
        {"2.0.0", "2.0.0", {}, true, {}, deRecord, {}, {}},
        {"current version", "2.2.1", {}, true, {}, deRecord, {}, {}},
        {"group's current version wins over the library's old one", "2.2.1", "1.7.0", true, {}, deRecord, {}, {}},
        {"no version", {}, {}, true, {}, deRecord, {}, {}},
        {"malformed", "1", {}, true, {}, deRecord, {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        relaunch();
        auto library = platform::foundation::UserDefaults::suiteNamed(tresk::kOVAnalyticsSuiteName);
        auto group = platform::foundation::UserDefaults::suiteNamed(kGroup);
        // Without this, a "DE" left in the library by one row could pass for an existing code in
        // the next.
        for (auto& suite : {library, group})
            for (const char* key : {"kTreskLibVersion", "kAnalyticsCountryCode", "debug_settings_country_code"})
                suite->removeObjectForKey(key);
        if (c.groupVersion) group->setObject(Value(*c.groupVersion), "kTreskLibVersion");
        if (c.libraryVersion) library->setObject(Value(*c.libraryVersion), "kTreskLibVersion");
        if (c.libraryCode) library->setObject(Value(*c.libraryCode), "kAnalyticsCountryCode");
        if (c.groupRecord) group->setObject(*c.groupRecord, "debug_settings_country_code");
        if (c.groupCode) group->setObject(Value(*c.groupCode), "kAnalyticsCountryCode");
        // This comes after the writes, so the "group refused" row has a record stored and its
        // empty result comes from the refusal.
        platform::foundation::UserDefaults::setSuiteAvailable(kGroup, c.groupAvailable);

        tresk::VersionMigrator::migrateFor(kGroup);
        EXPECT_EQ(library->stringForKey("kAnalyticsCountryCode"), c.expected);
    }
}

}  // namespace
