// The journals beside the entity files: what changed since the last full save comes back after
// a kill, a cut-off or unreadable line costs itself, full saves clear what they cover, headers
// reach the disk before the events that point at them, and background saves are coalesced.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "support/EntityStore.hpp"
#include "support/StorageFixture.hpp"
#include "support/StoredEvents.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/DB/EntityJournal.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::UUID;
using Op = platform::foundation::FileManager::Operation;
namespace fs = std::filesystem;

namespace {

class EntityJournalTest : public ovtest::StorageFixture {
protected:
    std::shared_ptr<Event> event(const std::string& name, double timestamp = 1) {
        return std::make_shared<Event>(Data{'{', '}'}, name, timestamp, 0, UUID(), false, std::nullopt);
    }
    std::vector<std::string> names(FileDatabase& database) {
        std::vector<std::string> all;
        auto events = database.fetchAllObjects<Event>().value_or(std::vector<std::shared_ptr<Event>>{});
        for (const auto& e : events) all.push_back(e->eventName());
        return all;
    }
    /// What the disk holds now, as a kill would leave it: the live store is dropped afterwards
    /// and the copy put back in place.
    void killAndRestore(std::shared_ptr<FileDatabase>& database) {
        database->flushJournal();
        auto copy = ovtest::makeTemporaryFolder("ov-killed-");
        fs::copy(storageFolder(), copy, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        database.reset();
        fs::remove_all(storageFolder());
        fs::copy(copy, storageFolder(), fs::copy_options::recursive);
        fs::remove_all(copy);
    }
    std::vector<fs::path> journals(const std::string& entity) { return EntityJournal::filesOf(entity, storageFolder()); }
};

}  // namespace

TEST_F(EntityJournalTest, ChangesSinceTheLastFullSaveSurviveAKill) {
    auto database = ovtest::makeFileDatabase();
    database->loadFromDisk();
    database->addObject(event("saved"));
    database->saveToDisk();
    auto kept = event("added later", 2);
    auto removed = event("removed later", 3);
    database->addObject(kept);
    database->addObject(removed);
    database->addObject(std::make_shared<RequestInfo>(Data{'{', '}'}));
    database->removeObject(*removed);
    killAndRestore(database);

    auto relaunched = ovtest::makeFileDatabase();
    relaunched->loadFromDisk();
    EXPECT_EQ(names(*relaunched), (std::vector<std::string>{"saved", "added later"}));
    EXPECT_EQ(relaunched->countOfObjectsOfType<RequestInfo>(), 1);
    ASSERT_NE(relaunched->fetchObjectWithID<Event>(kept->objectID()), nullptr);
    EXPECT_EQ(relaunched->fetchObjectWithID<Event>(kept->objectID())->createdAt(), kept->createdAt());
}

TEST_F(EntityJournalTest, ALineCutShortIsIgnoredAndAnUnreadableOneCostsOnlyItself) {
    {
        auto database = ovtest::makeFileDatabase();
        database->loadFromDisk();
        database->addObject(event("first"));
        database->addObject(event("second", 2));
    }
    auto files = journals("Event");
    ASSERT_EQ(files.size(), 1u);
    std::string text = readText(files[0]);
    auto firstLineEnd = text.find('\n');
    std::string damaged = text.substr(0, firstLineEnd + 1) + "+{\"eventName\":\"no fields\"}\n-NOT-A-UUID\n" +
                          text.substr(firstLineEnd + 1) + "+{\"eventName\":\"cut sh";
    writeFile(files[0], damaged);

    auto database = ovtest::makeFileDatabase();
    database->loadFromDisk();
    EXPECT_EQ(names(*database), (std::vector<std::string>{"first", "second"}));
    EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "2 unreadable lines"), 1u);
    // Kept aside as it was; the next full save covers what it held.
    EXPECT_TRUE(journals("Event").empty());
    bool keptAside = false;
    for (const auto& entry : fs::directory_iterator(storageFolder()))
        keptAside |= entry.path().filename().string().rfind(files[0].filename().string() + ".", 0) == 0 &&
                     readText(entry.path()) == damaged;
    EXPECT_TRUE(keptAside);
}

TEST_F(EntityJournalTest, AFullSaveClearsWhatItCoversAndAReplayOverItChangesNothing) {
    auto database = ovtest::makeFileDatabase();
    database->loadFromDisk();
    auto gone = event("gone", 1);
    database->addObject(gone);
    database->addObject(event("stays", 2));
    database->removeObject(*gone);
    database->flushJournal();
    ASSERT_EQ(journals("Event").size(), 1u);
    auto coveredJournal = readText(journals("Event")[0]);

    database->saveToDisk();
    database->flushJournal();
    EXPECT_TRUE(journals("Event").empty()) << "the save covered the whole journal";
    database->addObject(event("after the save", 3));
    killAndRestore(database);
    ASSERT_EQ(journals("Event").size(), 1u);
    // A kill between the entity file's rename and the journal's deletion leaves both.
    writeFile(storageFolder() / "Event.journal.1", coveredJournal);

    auto relaunched = ovtest::makeFileDatabase();
    relaunched->loadFromDisk();
    EXPECT_EQ(names(*relaunched), (std::vector<std::string>{"stays", "after the save"}));
}

TEST_F(EntityJournalTest, EventsOfOneMillisecondKeepTheOrderTheyWereStoredIn) {
    std::vector<std::string> order{"c", "a", "d", "b"};
    for (bool fullSave : {false, true}) {
        SCOPED_TRACE(fullSave ? "through the entity file" : "through the journal");
        fs::remove_all(storageFolder());
        {
            auto database = ovtest::makeFileDatabase();
            database->loadFromDisk();
            database->addObject(event("later", 8));
            for (const auto& name : order) database->addObject(event(name, 7));
            if (fullSave) database->saveToDisk();
        }
        auto relaunched = ovtest::makeFileDatabase();
        relaunched->loadFromDisk();
        auto oldest = relaunched->fetchObjectsParameters<Event>(
            FetchParameters(std::nullopt, std::vector<SortDescriptor>{SortDescriptor("timestamp", true)}, 4));
        ASSERT_TRUE(oldest.has_value());
        std::vector<std::string> fetched;
        for (const auto& e : *oldest) fetched.push_back(e->eventName());
        EXPECT_EQ(fetched, order);
    }
}

TEST_F(EntityJournalTest, HeadersReachTheDiskBeforeTheEventsThatPointAtThem) {
    std::mutex mutex;
    std::vector<std::string> writes;
    FileManager::setFaultInjector([&](Op op, const fs::path& path) -> std::optional<Error> {
        if (op == Op::Write) {
            std::lock_guard lock(mutex);
            writes.push_back(path.filename().string());
        }
        return std::nullopt;
    });
    auto repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false);
    ovtest::addEvent(*repository, "S", "e", 1);
    repository->flushJournal();
    repository->saveToDisk();
    FileManager::setFaultInjector(nullptr);
    auto position = [&](const std::string& name) {
        return std::find(writes.begin(), writes.end(), name) - writes.begin();
    };
    EXPECT_LT(position("EventHeader.journal.1"), position("Event.journal.1"));
    EXPECT_LT(position("EventHeader.json"), position("Event.json"));
    EXPECT_NE(position("Event.json"), static_cast<long>(writes.size()));
}

TEST_F(EntityJournalTest, BackgroundChangesShareTheFullSaveWaitingForThem) {
    std::atomic<int> saves{0};
    platform::dispatch::DispatchSemaphore firstSaveStarted, release;
    FileManager::setFaultInjector([&](Op op, const fs::path& path) -> std::optional<Error> {
        if (op != Op::Write) return std::nullopt;
        if (path.filename() == "Event.json") ++saves;
        // The first save holds on until every change below is made.
        if (path.filename() == "EventHeader.json" && saves.load() == 0) {
            firstSaveStarted.signal();
            release.wait();
        }
        return std::nullopt;
    });
    auto repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, true);
    int counter = 0;
    ovtest::storeEvents(*repository, 1, counter);
    firstSaveStarted.wait();
    ovtest::storeEvents(*repository, 299, counter);
    release.signal();
    repository->waitForRequestedSaves();
    FileManager::setFaultInjector(nullptr);
    EXPECT_EQ(saves.load(), 2) << "the one that was running, and one waiting that covers the other 299 changes";
    EXPECT_EQ(readJSON(entityFile("Event")).find("objects")->asArray()->size(), 300u);
}
