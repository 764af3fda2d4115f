// The record of items the server refused as too large: what it reads back from the preferences,
// what it keeps out of a fetch, and its warning lines.
#include <gtest/gtest.h>

#include "support/PlatformFixture.hpp"
#include "support/RecordingMessageLogger.hpp"
#include "tresk/Core/SetAsideItems.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"

using namespace tresk;
using platform::foundation::Array;
using platform::foundation::Data;
using platform::foundation::UUID;
using platform::foundation::Value;

namespace {

constexpr const char* kKey = "kSetAsideEventIDs";

class SetAsideItemsTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        preferences = PlatformUserDefaults::ovanalytics();
        logger = ovtest::RecordingMessageLogger::install();
    }
    std::vector<std::string> warnings() {
        std::vector<std::string> found;
        for (const auto& line : logger->lines())
            if (line.level.rawValue == MessageLoggingLevel::warning.rawValue) found.push_back(line.message);
        return found;
    }
    static bool excluded(const SetAsideItems& items, const RequestInfo& object) {
        auto exclusion = items.exclusion();
        return exclusion && !exclusion->evaluate(object);
    }

    UserDefaultsRef preferences;
    std::shared_ptr<ovtest::RecordingMessageLogger> logger;
};

}  // namespace

TEST_F(SetAsideItemsTest, ReadsOnlyIdsBackFromWhateverIsStored) {
    const UUID id;
    struct Case {
        const char* what;
        std::optional<Value> stored;
        std::size_t kept;
    };
    const std::vector<Case> cases{
        {"nothing", std::nullopt, 0},
        {"a single id, not a list", Value(id.uuidString()), 0},
        {"a dictionary", Value(platform::foundation::Dictionary{{id.uuidString(), true}}), 0},
        {"ids among other values", Value(Array{Value(id.uuidString()), Value(7), Value("not-an-id"), Value("")}), 1},
        {"the same id twice", Value(Array{Value(id.uuidString()), Value(id.uuidString())}), 1},
    };
    RequestInfo object(Data{});
    for (const auto& c : cases) {
        preferences->setObject(c.stored, kKey);
        SetAsideItems items(preferences, kKey, "events");
        EXPECT_EQ(items.empty(), c.kept == 0) << c.what;
        EXPECT_EQ(items.contains(id), c.kept == 1) << c.what;
        EXPECT_FALSE(excluded(items, object)) << c.what << ": anything else passes";
        EXPECT_EQ(items.exclusion().has_value(), c.kept == 1) << c.what << ": no filter while nothing is set aside";
    }
}

TEST_F(SetAsideItemsTest, WhatIsSetAsideStaysAsideForTheNextLaunchAndIsNamedOnceInEach) {
    RequestInfo kept(Data{});
    RequestInfo gone(Data{});
    RequestInfo other(Data{});
    {
        SetAsideItems items(preferences, kKey, "events");
        items.add({{kept.objectID(), "big_upload"}, {gone.objectID(), ""}});
        EXPECT_TRUE(excluded(items, kept));
        EXPECT_FALSE(excluded(items, other));
        items.warnOncePerLaunch([](const Predicate&) -> std::vector<SetAsideItems::Item> {
            ADD_FAILURE() << "this launch has already said it";
            return {};
        });
        ASSERT_EQ(warnings().size(), 1u);
        EXPECT_EQ(warnings()[0], "The server refused 2 stored events as too large; they are kept on the device and left out of "
                                 "uploads: " + kept.objectID().uuidString() + " (big_upload), " + gone.objectID().uuidString());
    }
    relaunch();
    logger = ovtest::RecordingMessageLogger::install();
    preferences = PlatformUserDefaults::ovanalytics();

    SetAsideItems items(preferences, kKey, "events");
    EXPECT_TRUE(excluded(items, kept));
    EXPECT_TRUE(excluded(items, gone));
    // Only `kept` is still stored: `gone` is forgotten.
    auto lookup = [&](const Predicate& selection) {
        std::vector<SetAsideItems::Item> found;
        for (const RequestInfo* object : {&kept, &gone, &other})
            if (object != &gone && selection.evaluate(*object)) found.push_back({object->objectID(), "big_upload"});
        return found;
    };
    items.warnOncePerLaunch(lookup);
    items.warnOncePerLaunch(lookup);
    ASSERT_EQ(warnings().size(), 1u) << "one line a launch";
    EXPECT_EQ(warnings()[0], "1 stored event refused by the server as too large is kept on the device and left out of uploads: " +
                                 kept.objectID().uuidString() + " (big_upload)");
    EXPECT_FALSE(excluded(items, gone));
    EXPECT_FALSE(SetAsideItems(preferences, kKey, "events").contains(gone.objectID())) << "and forgotten on disk";
    EXPECT_TRUE(SetAsideItems(preferences, kKey, "events").contains(kept.objectID()));
}
