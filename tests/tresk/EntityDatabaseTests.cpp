/*
 * Tests the in-memory database that keeps one storage per entity type and finds objects by id. The
 * fixture registers a storage for events before each test, and a type without one reads as absent.
 * The first tests pin down replacement, removal, and the order of sorting, filtering and limiting.
 * The last drives thousands of random changes into the database and into a plain list side by
 * side, and compares the two at intervals.
 */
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

// Each call makes new UUIDs, so two events with the same name and time are still separate objects
// to the database.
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
    // Without this registration, additions of events would be ignored and fetches would return no
    // value.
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
    // Only the name changes in the encoded form. The id is carried over, so the decoded twin
    // collides with the stored event.
    coded["eventName"] = "replaced";
    auto twin = Event::decode(coded);
    ASSERT_TRUE(twin.ok());
    database.addObject(twin.value());
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 1);
    EXPECT_EQ(database.fetchObjectWithID<Event>(event->objectID())->eventName(), "replaced");

    database.removeObject(*makeEvent("never stored", 2));
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 1);
    // The stored instance is now the twin, so this removal works only because it goes by id and
    // not by pointer.
    database.removeObject(*event);
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 0);
    EXPECT_EQ(database.fetchObjectWithID<Event>(event->objectID()), nullptr);
    // A registered but empty storage gives an empty list, while an unregistered type gives no
    // value at all.
    auto all = database.fetchAllObjects<Event>();
    ASSERT_TRUE(all.has_value());
    EXPECT_TRUE(all->empty());
}

TEST_F(EntityDatabaseTest, UnregisteredTypeReadsAsAbsent) {
    // No storage is registered for this type, so the addition below is dropped without an error.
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
    // The new storage starts empty: objects held by the old one are not carried over.
    database.registerStorage(std::make_shared<ConcreteTypeStorage<Event>>());
    EXPECT_EQ(database.countOfObjectsOfType<Event>(), 0);
}

TEST_F(EntityDatabaseTest, QueriesSortThenFilterThenLimit) {
    std::vector<double> stamps;
    for (int i = 0; i < 50; ++i) stamps.push_back(1000 + i);
    // Shuffling keeps the insertion order from matching the sorted order by luck, and the fixed
    // seed keeps the run repeatable.
    std::shuffle(stamps.begin(), stamps.end(), std::mt19937(7));
    // Stamps run from 1000 to 1049, which gives 25 events named "even" and 25 named "odd".
    for (double t : stamps) database.addObject(makeEvent(static_cast<int>(t) % 2 ? "odd" : "even", t));

    auto ascending = std::vector<SortDescriptor>{SortDescriptor("timestamp", true)};
    auto descending = std::vector<SortDescriptor>{SortDescriptor("timestamp", false)};
    auto isEven = Predicate::equal("eventName", "even");
    // "oldest even" shows why the limit comes last: cutting to 3 before filtering would leave
    // 1000, 1001 and 1002, and so only two even events. A zero or negative limit yields nothing,
    // and an absent one yields every match.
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

// A long run of the changes a backlog sees (in-order and late arrivals, ties, uploads from the
// front, removals from the middle, replacements that keep or change their time, objects held
// back and let in again), checked against a plain list sorted by time and then arrival.
TEST_F(EntityDatabaseTest, NaturalOrderHoldsThroughEveryKindOfChange) {
    // One row of the reference list, mirroring what the database should hold under one id.
    struct Stored {
        // The exact instance last added. Lookups by id are compared with it by pointer, so a
        // replacement must hand back the new object.
        std::shared_ptr<Event> event;
        std::uint64_t arrival;  // when it took its place: an addition, or a replacement that moved it
        // A held event is left out of fetches with parameters but still appears in fetchAllObjects
        // and in the total count.
        bool held = false;
    };
    std::vector<Stored> model;
    // Ids removed since the last check. Each must resolve to null, and the list is cleared
    // afterwards so that checks stay short.
    std::vector<UUID> removed;
    std::uint64_t arrivals = 0;
    // The highest timestamp so far, from which in-order events continue.
    double latest = 0;
    std::mt19937 random(29);
    // Returns an index from 0 to n - 1. n must be at least 1, since 0 - 1 wraps around for an
    // unsigned type.
    auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    // Sorts a copy, so the indexes into model stay put. Two events at time 5 with arrivals 3 and 7
    // come out in that order.
    auto sorted = [&] {
        auto list = model;
        std::sort(list.begin(), list.end(), [](const Stored& a, const Stored& b) {
            return a.event->timestamp() != b.event->timestamp() ? a.event->timestamp() < b.event->timestamp()
                                                                : a.arrival < b.arrival;
        });
        return list;
    };
    auto ids = [](const auto& events) {
        std::vector<UUID> out;
        for (const auto& e : events) out.push_back(e->objectID());
        return out;
    };
    // The database and the removed list are served first, because the erase shifts later rows and
    // model[at] would then name another event.
    auto removeAt = [&](std::size_t at) {
        database.removeObject(*model[at].event);
        removed.push_back(model[at].event->objectID());
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // A failed ASSERT leaves only this lambda, so the caller has to ask for fatal failures itself.
    auto check = [&](int step) {
        const auto expected = sorted();
        std::vector<UUID> all, fetchable;
        for (const auto& s : expected) {
            all.push_back(s.event->objectID());
            if (!s.held) fetchable.push_back(s.event->objectID());
        }
        ASSERT_EQ(ids(*database.fetchAllObjects<Event>()), all) << "step " << step;
        // The limit is 0 to 39 and the expected list is cut to match: with 12 fetchable events, a
        // limit of 30 expects 12 and a limit of 5 expects the first 5. No sort order is passed, so
        // this tests the natural order.
        const std::int64_t first = static_cast<std::int64_t>(pick(40));
        auto oldest = database.fetchObjectsParameters<Event>(FetchParameters(std::nullopt, std::nullopt, first));
        fetchable.resize(std::min(fetchable.size(), static_cast<std::size_t>(first)));
        ASSERT_EQ(ids(*oldest), fetchable) << "step " << step;
        EXPECT_EQ(database.countOfObjectsOfType<Event>(), static_cast<std::int64_t>(model.size())) << "step " << step;
        EXPECT_EQ(database.countOfHeldBackObjects<Event>(),
                  std::count_if(model.begin(), model.end(), [](const Stored& s) { return s.held; }))
            << "step " << step;
        for (const auto& s : model) ASSERT_EQ(database.fetchObjectWithID<Event>(s.event->objectID()), s.event) << "step " << step;
        for (const auto& id : removed) ASSERT_EQ(database.fetchObjectWithID<Event>(id), nullptr) << "step " << step;
        removed.clear();
    };

    for (int step = 0; step < 4000; ++step) {
        const std::size_t what = pick(100);
        // The backlog first grows, then drains from the front while new events keep coming:
        // the upper bounds of the kinds of change, in percent.
        const bool draining = step % 1000 >= 600;
        // what is compared with these bounds in turn, so each share is the gap to the bound
        // before. While growing, 60% are additions, 5% uploads, 10% removals, 12% replacements and
        // 13% hold changes. While draining, the shares are 25, 50, 5, 10 and 10, and one upload
        // can take up to 8 events.
        const std::size_t add = draining ? 25 : 60, upload = draining ? 75 : 65, remove = draining ? 80 : 75,
                          replace = draining ? 90 : 87;
        // An empty list forces an addition, so the other branches can pick a row without checking
        // for one.
        if (model.empty() || what < add) {  // a new event, now and then late or tied
            double at = latest + 1 + static_cast<double>(pick(3));
            // About one addition in ten borrows the time of an existing event, either exactly, for
            // a tie, or half a unit earlier, for a late arrival.
            if (pick(10) == 0 && !model.empty()) at = model[pick(model.size())].event->timestamp() - (pick(2) ? 0 : 0.5);
            // A late event must not pull the high mark back.
            latest = std::max(latest, at);
            auto event = makeEvent("e", at);
            database.addObject(event);
            model.push_back({event, arrivals++});
        } else if (what < upload) {  // an upload of the oldest fetchable few
            // Asks for 1 to 8 events. Held ones are skipped, so the events removed here need not
            // be at the very front of the list.
            auto oldest = database.fetchObjectsParameters<Event>(FetchParameters(std::nullopt, std::nullopt, 1 + pick(8)));
            for (const auto& event : *oldest) {
                auto at = std::find_if(model.begin(), model.end(), [&](const Stored& s) { return s.event == event; });
                // Stops the test before the end iterator is turned into an index.
                ASSERT_NE(at, model.end());
                removeAt(static_cast<std::size_t>(at - model.begin()));
            }
        } else if (what < remove) {  // a removal from anywhere
            removeAt(pick(model.size()));
        } else if (what < replace) {  // a replacement under the same id, at the same or another time
            // The held flag is left as it is in this branch, so the model expects a hold to stay
            // with the id when the object is replaced.
            auto& stored = model[pick(model.size())];
            auto coded = stored.event->encode();
            const bool moves = pick(2) == 0;
            // The shift runs from -100 to 99 and can be 0, so a replacement meant to move may keep
            // its time.
            if (moves) coded["timestamp"] = stored.event->timestamp() + static_cast<double>(pick(200)) - 100;
            auto twin = Event::decode(coded);
            ASSERT_TRUE(twin.ok());
            database.addObject(twin.value());
            // Only a changed time gives the event a new place among ties. If two events at time 10
            // arrived as 1 and 2, replacing the first at time 10 keeps it first. This comparison
            // needs the old event, so stored.event is assigned after it.
            if (moves && twin.value()->timestamp() != stored.event->timestamp()) stored.arrival = arrivals;
            ++arrivals;
            stored.event = twin.value();
        } else {  // a few held back, or let in again
            std::vector<UUID> chosen;
            const bool hold = pick(3) != 0;
            for (std::size_t n = 1 + pick(5); n > 0; --n) {
                auto& stored = model[pick(model.size())];
                // The same event can be picked twice in one round, which does no harm because
                // every pick gets the same hold value.
                chosen.push_back(stored.event->objectID());
                stored.held = hold;
            }
            database.holdBackObjects<Event>(chosen, hold);
        }
        // Checking each step would be slow, so it runs every 97 steps, which falls at shifting
        // points of the 1000-step cycle. The last multiple is 3977, so step 3999 is named to cover
        // the final state.
        if (step % 97 == 0 || step == 3999) {
            check(step);
            if (HasFatalFailure()) return;
        }
    }
}
