#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/foundation/JSONSerialization.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/DB/OVExperimentsManager.hpp"
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"

using namespace tresk;
using platform::foundation::Array;
using platform::foundation::Dictionary;
using platform::foundation::JSONSerialization;
using platform::foundation::NotificationCenter;
using platform::foundation::Value;

namespace {

Value json(const char* text) {
    auto parsed = JSONSerialization::jsonObject(std::string_view(text));
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? *parsed : Value();
}

OVExperimentsManager::ExperimentList list(const char* text) {
    OVExperimentsManager::ExperimentList out;
    auto parsed = json(text);
    for (const auto& v : *parsed.asArray()) out.push_back(*v.asDictionary());
    return out;
}

class ExperimentsManagerTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        defaults = PlatformUserDefaults::ovanalytics();
        observeParticipation();
    }
    void TearDown() override {
        token.reset();
        PlatformFixture::TearDown();
    }
    void observeParticipation() {
        token = NotificationCenter::defaultCenter()->addObserver(
            "kExperimentParticipate", nullptr, nullptr, [this](const auto& n) {
                std::lock_guard guard(mutex);
                posted.push_back(n.userInfo);
            });
    }
    std::vector<Dictionary> participations() {
        std::lock_guard guard(mutex);
        return posted;
    }
    std::shared_ptr<OVExperimentsManager> makeManager() {
        OVExperimentsManager::ActiveExperiments active;
        if (auto stored = defaults->objectForKey("kActiveExperiments"); stored && stored->isDictionary()) {
            for (const auto& [k, v] : *stored->asDictionary()) {
                if (v.isBool()) active[k] = *v.asBool();
            }
        }
        return std::make_shared<OVExperimentsManager>(defaults, nullptr, active);
    }

    std::shared_ptr<PlatformUserDefaults> defaults;
    platform::foundation::ObserverRef token;
    std::mutex mutex;
    std::vector<Dictionary> posted;
};

}  // namespace

TEST_F(ExperimentsManagerTest, RunTestPaths) {
    struct Case {
        const char* name;
        const char* ran;        // "original", "B", or "" for nothing
        bool tracked;
    };
    const Case cases[] = {
        {"assigned", "B", true},
        {"originalVariant", "original", true},
        {"unknownVariant", "", true},
        {"noneVariant", "original", false},
        {"numberVariant", "original", false},
        {"missing", "original", false},
    };
    auto manager = makeManager();
    manager->setExperiments(list(R"([
        {"name":"assigned","variant":"B"},
        {"name":"originalVariant","variant":"original"},
        {"name":"unknownVariant","variant":"Z"},
        {"name":"noneVariant","variant":"none"},
        {"name":"numberVariant","variant":2}])"));
    for (const auto& c : cases) {
        posted.clear();
        std::string ran;
        manager->runTestName(c.name, [&] { ran += "original"; },
                             {{"B", [&] { ran += "B"; }}, {"original", [&] { ran += "keyed-original"; }}},
                             std::nullopt);
        EXPECT_EQ(ran, c.ran) << c.name;
        auto seen = participations();
        ASSERT_EQ(seen.size(), c.tracked ? 1u : 0u) << c.name;
        if (c.tracked) {
            EXPECT_EQ(seen[0].at("name"), Value(c.name));
        }
    }
    auto marks = defaults->objectForKey("kActiveExperiments");
    ASSERT_TRUE(marks);
    EXPECT_EQ(*marks, json(R"({"assigned":true,"originalVariant":true,"unknownVariant":true})"));
}

TEST_F(ExperimentsManagerTest, ParticipationIsRecordedOnceAcrossLaunches) {
    auto manager = makeManager();
    manager->setExperiments(list(R"([{"name":"e","variant":"B"}])"));
    manager->runTestName("e", [] {}, {}, std::nullopt);
    manager->runTestName("e", [] {}, {}, std::nullopt);
    EXPECT_EQ(participations().size(), 1u);

    token.reset();
    manager.reset();
    relaunch();
    defaults = PlatformUserDefaults::ovanalytics();
    posted.clear();
    observeParticipation();
    manager = makeManager();
    manager->setExperiments(list(R"([{"name":"e","variant":"B"}])"));
    manager->runTestName("e", [] {}, {}, std::nullopt);
    EXPECT_TRUE(participations().empty());
}

TEST_F(ExperimentsManagerTest, ConcurrentCallersTrackOnceAndKeepEveryMark) {
    auto manager = makeManager();
    manager->setExperiments(list(R"([{"name":"a","variant":"x","settings":["k"]},
                                     {"name":"b","variant":"y","settings":["k","k"]}])"));
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&, i] {
            for (int j = 0; j < 50; ++j) {
                if (i % 2) manager->experimentParticipateFromSettingsName("k");
                else manager->runTestName("a", [] {}, {}, std::nullopt);
            }
        });
    }
    for (auto& t : threads) t.join();
    auto seen = participations();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(*defaults->objectForKey("kActiveExperiments"), json(R"({"a":true,"b":true})"));
}

TEST_F(ExperimentsManagerTest, ObserverMayCallBackIntoTheManager) {
    auto manager = makeManager();
    manager->setExperiments(list(R"([{"name":"e","variant":"B"}])"));
    std::optional<std::string> seenInside;
    auto inner = NotificationCenter::defaultCenter()->addObserver(
        "kExperimentParticipate", nullptr, nullptr, [&](const auto&) {
            seenInside = manager->experimentVariantFor("e");
            manager->runTestName("e", [] {}, {}, std::nullopt);
        });
    manager->runTestName("e", [] {}, {}, std::nullopt);
    EXPECT_EQ(seenInside, "B");
    EXPECT_EQ(participations().size(), 1u);
}

TEST_F(ExperimentsManagerTest, ForcedVariantsWin) {
    auto manager = makeManager();
    manager->setExperiments(list(R"([{"name":"e","variant":"B"},{"name":"f","variant":"C"}])"));
    EXPECT_EQ(manager->experimentVariantFor("e"), "B");

    defaults->setBool(true, "changedExperimentVariant");
    EXPECT_FALSE(manager->experimentVariantFor("e"));  // forced on, but no forced list: settings not consulted
    defaults->setObject(json(R"([{"id":"e","currentVariant":"A"},{"id":"f","currentVariant":"none"}])"),
                        "kExperimentsKey");
    EXPECT_EQ(manager->experimentVariantFor("e"), "A");
    EXPECT_FALSE(manager->experimentVariantFor("f"));

    std::string ran;
    manager->runTestName("e", [&] { ran = "original"; }, {{"A", [&] { ran = "A"; }}, {"B", [&] { ran = "B"; }}},
                         std::nullopt);
    EXPECT_EQ(ran, "A");
    ASSERT_EQ(participations().size(), 1u);
    EXPECT_EQ(Value(participations()[0]), json(R"({"name":"e","variant":"A"})"));
}

TEST_F(ExperimentsManagerTest, AppGroupSuiteSuppliesBothLists) {
    auto group = PlatformUserDefaults::suiteNamed("group.test.exp");
    ASSERT_TRUE(group);
    group->setObject(json(R"([{"name":"g","variant":"V"}])"), "kAnalyticsExperiments");
    auto manager = makeManager();
    std::string ran;
    manager->runTestName("g", [] {}, {{"V", [&] { ran = "V"; }}}, std::string("group.test.exp"));
    EXPECT_EQ(ran, "V");
    EXPECT_EQ(manager->appGroupName(), "group.test.exp");

    group->setObject(json(R"([{"id":"g","currentVariant":"W"}])"), "kExperimentsArray");
    EXPECT_EQ(manager->experimentVariantFor("g"), "W");
}

TEST_F(ExperimentsManagerTest, ActivationRuleAndSettingsRule) {
    auto manager = makeManager();
    manager->setExperiments(list(R"([
        {"name":"start","variant":"v","activation_event":"app_start"},
        {"name":"off","variant":"v","activation_event":"app_start","trackable":0},
        {"name":"later","variant":"v","activation_event":"purchase"},
        {"name":"s1","variant":"v","settings":["color"]},
        {"name":"s2","variant":"w","settings":["color"],"trackable":1},
        {"name":"s3","variant":"w","settings":["color"],"trackable":0}])"));
    auto seen = participations();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(Value(seen[0]), json(R"({"name":"start","variant":"v","activation_event":"app_start"})"));

    manager->experimentParticipateFromSettingsName("color");
    seen = participations();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[1].at("name"), Value("s1"));
    EXPECT_EQ(seen[2].at("name"), Value("s2"));
}

TEST_F(ExperimentsManagerTest, TrackableAndForcedLists) {
    EXPECT_FALSE(OVExperimentsManager::trackableExperimentsFrom(std::nullopt));
    auto trackable = OVExperimentsManager::trackableExperimentsFrom(
        list(R"([{"name":"a","variant":"x"},{"name":"b","variant":"y","trackable":1,"extra":2},
                 {"name":"c","variant":"z","trackable":0},{"name":"d","variant":"z","trackable":true}])"));
    ASSERT_TRUE(trackable);
    EXPECT_EQ(Value(Array(trackable->begin(), trackable->end())), json(R"([{"name":"b","variant":"y"}])"));

    auto manager = makeManager();
    defaults->setObject(json(R"([{"name":"A","variant":"1"},{"name":"C","variant":"3"}])"), "kVQAnalyticsExperiments");
    defaults->setObject(json(R"([{"id":"A","currentVariant":"9"},{"id":"X"}])"), "kExperimentsKey");
    EXPECT_TRUE(manager->updateForceChangedExperimentsIfNeeded().empty());
    defaults->setBool(true, "changedExperimentVariant");
    auto forced = manager->updateForceChangedExperimentsIfNeeded();
    EXPECT_EQ(Value(Array(forced.begin(), forced.end())),
              json(R"([{"name":"C","variant":"3"},{"name":"A","variant":"9"}])"));
    defaults->setObject(Value(Array{}), "kExperimentsKey");
    EXPECT_EQ(manager->updateForceChangedExperimentsIfNeeded().size(), 2u);
}
