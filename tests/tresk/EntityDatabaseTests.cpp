#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "support/PlatformFixture.hpp"
#include "tresk/DB/ConcreteTypeStorage.hpp"
#include "tresk/DB/InMemoryDatabase.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::UUID;

namespace {

std::shared_ptr<Event> makeEvent(const std::string& name, double timestamp) {
    return std::make_shared<Event>(Data{'{', '}'}, name, timestamp, 0, UUID(), false, UUID().uuidString());
}

std::vector<double> timestamps(const std::vector<std::shared_ptr<Event>>& events) {
    std::vector<double> out;
    for (const auto& e : events) out.push_back(e->timestamp());
    return out;
}

class EntityDatabaseTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        database.registerStorage(std::make_shared<ConcreteTypeStorage<Event>>());
    }
    InMemoryDatabase database;
};

}  // namespace

TEST_F(EntityDatabaseTest, AddReplacesByIdAndRemovesOnlyKnownIds) {
    auto event = makeEvent("a", 1);
    database.addObject(event);
    database.addObject(event);
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 1);

    // Another instance under the same id replaces the stored one.
    auto coded = event->encode();
    coded["eventName"] = "replaced";
    auto twin = Event::decode(coded);
    ASSERT_TRUE(twin.ok());
    database.addObject(twin.value());
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 1);
    EXPECT_EQ(database.fetchObjectWithID<Event>(event->objectID())->eventName(), "replaced");

    database.removeObject(*makeEvent("never stored", 2));
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 1);
    database.removeObject(*event);
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 0);
    EXPECT_EQ(database.fetchObjectWithID<Event>(event->objectID()), nullptr);
    auto all = database.fetchAllObjects<Event>();
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
}

TEST_F(EntityDatabaseTest, UnregisteredTypeReadsAsAbsent) {
    auto info = std::make_shared<RequestInfo>(Data{'{', '}'});
    database.addObject(info);
    EXPECT_FALSE(database.fetchAllObjects<RequestInfo>().has_value());
    EXPECT_FALSE(database.fetchObjectsParameters<RequestInfo>(FetchParameters()).has_value());
    EXPECT_EQ(database.fetchObjectWithID<RequestInfo>(info->objectID()), nullptr);
    EXPECT_EQ(database.countOfObjectsOfType<RequestInfo>(), 0);
    EXPECT_EQ(database.countOfObjectsOfType<RequestInfo>(FetchParameters()), 0);
    database.removeObject(*info);  // ignored, no crash
}

TEST_F(EntityDatabaseTest, SecondRegistrationUnderANameReplacesTheStorage) {
    database.addObject(makeEvent("a", 1));
    database.registerStorage(std::make_shared<ConcreteTypeStorage<Event>>());
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 0);
}

TEST_F(EntityDatabaseTest, QueriesSortThenFilterThenLimit) {
    std::vector<double> stamps;
    for (int i = 0; i < 50; ++i) stamps.push_back(1000 + i);
    std::shuffle(stamps.begin(), stamps.end(), std::mt19937(7));
    for (double t : stamps) database.addObject(makeEvent(static_cast<int>(t) % 2 ? "odd" : "even", t));

    auto ascending = std::vector<SortDescriptor>{SortDescriptor("timestamp", true)};
    auto descending = std::vector<SortDescriptor>{SortDescriptor("timestamp", false)};
    auto isEven = Predicate::equal("eventName", "even");
    struct Case {
        const char* what;
        FetchParameters parameters;
        std::vector<double> expected;  // empty with `size` set: only the size is checked
        std::size_t size;
    } cases[] = {
        {"everything", FetchParameters(), {}, 50},
        {"oldest ten", FetchParameters(std::nullopt, ascending, 10), {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1007, 1008, 1009}, 10},
        {"oldest even", FetchParameters(isEven, ascending, 3), {1000, 1002, 1004}, 3},
        {"newest odd", FetchParameters(Predicate::notEqual("eventName", "even"), descending, 2), {1049, 1047}, 2},
        {"limit zero", FetchParameters(std::nullopt, ascending, 0), {}, 0},
        {"negative limit", FetchParameters(std::nullopt, ascending, -5), {}, 0},
        {"limit above count", FetchParameters(isEven, ascending, 1000), {}, 25},
        {"absent limit", FetchParameters(isEven, std::nullopt, std::optional<std::int64_t>()), {}, 25},
    };
    for (const auto& c : cases) {
        auto found = database.fetchObjectsParameters<Event>(c.parameters);
        ASSERT_TRUE(found.has_value()) << c.what;
        EXPECT_EQ(found->size(), c.size) << c.what;
        if (!c.expected.empty()) {
            EXPECT_EQ(timestamps(*found), c.expected) << c.what;
        }
    }
    auto all = timestamps(*database.fetchObjectsParameters<Event>(FetchParameters(std::nullopt, ascending, 1000)));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end()));

    // Counts ignore the sort order and the limit.
    EXPECT_EQ(database.countOfObjectsOfType<Event>(FetchParameters(isEven, ascending, 10)), 25);
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 50);
}
