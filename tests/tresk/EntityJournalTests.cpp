// The journals beside the entity files: what changed since the last full save comes back after
// a kill, a cut-off or unreadable line costs itself, full saves clear what they cover, headers
// reach the disk before the events that point at them, and background saves are coalesced.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "support/EntityStore.hpp"
#include "support/StorageFixture.hpp"
#include "support/StoredEvents.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/DB/EntityJournal.hpp"
#include "tresk/DB/EntityJournalFormat.hpp"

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
        database->waitForRequestedSaves();  // a save still writing would race the folder's removal
        database.reset();
        fs::remove_all(storageFolder());
        fs::copy(copy, storageFolder(), fs::copy_options::recursive);
        fs::remove_all(copy);
    }
    std::vector<fs::path> journals(const std::string& entity) { return EntityJournal::filesOf(entity, storageFolder()); }
    /// A journal as older releases wrote it: the records alone.
    static std::string withoutChecks(const std::string& text) {
        std::string old;
        std::size_t start = text.find('\n') + 1;  // after the version line
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            old += text.substr(start + 9, end + 1 - start - 9);
        return old;
    }
    /// Files in the store's folder whose names start with `prefix`.
    static std::vector<std::string> filesStartingWith(const std::string& prefix) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(storageFolder()))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::uint64_t journalBytes(const std::string& entity) {
        std::uint64_t total = 0;
        // A journal may be retired by a save between the listing and its size: it holds nothing then.
        for (const auto& path : EntityJournal::filesOf(entity, storageFolder())) {
            std::error_code ec;
            const auto size = fs::file_size(path, ec);
            if (!ec) total += size;
        }
        return total;
    }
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

// Journals of older releases have no version line and no checks: they are still read, and there
// a line that cannot be read costs only itself.
TEST_F(EntityJournalTest, AnOlderReleasesJournalIsReadAndThereAnUnreadableLineCostsOnlyItself) {
    {
        auto database = ovtest::makeFileDatabase();
        database->loadFromDisk();
        database->addObject(event("first"));
        database->addObject(event("second", 2));
    }
    auto files = journals("Event");
    ASSERT_EQ(files.size(), 1u);
    std::string text = withoutChecks(readText(files[0]));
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

// The journal holds a payload known to be JSON as that JSON, any other as Base64, and gives
// back the same bytes either way; a journal of the release before, which wrote every payload as
// Base64, is replayed as it was.
TEST_F(EntityJournalTest, PayloadsComeBackByteForByteFromThisJournalAndFromOneOfTheReleaseBefore) {
    const std::string json = R"({"level":3,"name":"caf\u00e9 \"one\"","tags":["a",{"b":null}],"ok":true})";
    auto asJSON = std::make_shared<Event>(Data(json.begin(), json.end()), "as json", 1, 0, UUID(), false, UUID(),
                                          Event::PayloadForm::json);
    auto asBytes = event("as bytes", 2);
    {
        auto database = ovtest::makeFileDatabase();
        database->loadFromDisk();
        std::vector<std::shared_ptr<Event>> batch{asJSON, asBytes};
        database->addObjects(batch);
        database->flushJournal();
    }
    auto files = journals("Event");
    ASSERT_EQ(files.size(), 1u);
    const std::string text = readText(files[0]);
    EXPECT_NE(text.find("\"data\":" + json + ","), std::string::npos) << text;
    EXPECT_NE(text.find("\"data\":\"e30=\""), std::string::npos) << text;
    {
        auto database = ovtest::makeFileDatabase();
        database->loadFromDisk();
        ASSERT_NE(database->fetchObjectWithID<Event>(asJSON->objectID()), nullptr);
        EXPECT_EQ(database->fetchObjectWithID<Event>(asJSON->objectID())->data(), asJSON->data());
        ASSERT_NE(database->fetchObjectWithID<Event>(asBytes->objectID()), nullptr);
        EXPECT_EQ(database->fetchObjectWithID<Event>(asBytes->objectID())->data(), asBytes->data());
        database->saveToDisk();
        database->flushJournal();
    }

    // Written as the release before wrote it: version 2, each record the object as its entity
    // file holds it.
    fs::remove_all(storageFolder());
    fs::create_directories(storageFolder());
    auto older = std::make_shared<Event>(Data(json.begin(), json.end()), "from version 2", 3, 0, UUID(), false, UUID(),
                                         Event::PayloadForm::json);
    std::string version2 = "#journal 2\n";
    EntityJournalFormat::appendRecord(version2, [&](std::string& out) {
        out += '+';
        return older->encodeText(out);
    });
    ASSERT_NE(version2.find("\"data\":\""), std::string::npos) << "Base64, as then";
    writeFile(storageFolder() / "Event.journal.1", version2);
    auto database = ovtest::makeFileDatabase();
    database->loadFromDisk();
    auto replayed = database->fetchObjectWithID<Event>(older->objectID());
    ASSERT_NE(replayed, nullptr);
    EXPECT_EQ(replayed->data(), older->data());
    EXPECT_EQ(replayed->eventName(), "from version 2");
    EXPECT_EQ(replayed->createdAt(), older->createdAt());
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
        relaunched->waitForRequestedSaves();  // the save a replay asks for, before the folder goes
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

// A header and its first event recorded while the journal is writing: a kill between that round
// and the next must not leave the event on disk without its header.
TEST_F(EntityJournalTest, AHeaderRecordedDuringAWriteRoundNeverTrailsItsEvents) {
    platform::dispatch::DispatchSemaphore headerWriteStarted, release;
    std::mutex mutex;
    int headerWrites = 0;
    std::vector<fs::path> snapshots;  // the disk before each later header write, as a kill would leave it
    FileManager::setFaultInjector([&](Op op, const fs::path& path) -> std::optional<Error> {
        if (op != Op::Write || path.filename().string().rfind("EventHeader.journal.", 0) != 0) return std::nullopt;
        std::unique_lock lock(mutex);
        if (headerWrites++ == 0) {  // the first round is writing its headers
            lock.unlock();
            headerWriteStarted.signal();
            release.wait();
            return std::nullopt;
        }
        snapshots.push_back(ovtest::makeTemporaryFolder("ov-between-rounds-"));
        fs::copy(storageFolder(), snapshots.back(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        return std::nullopt;
    });
    auto repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false);
    ovtest::addEvent(*repository, "S1", "first", 1);
    headerWriteStarted.wait();
    ovtest::addEvent(*repository, "S2", "second", 2);  // a new session: a new header
    release.signal();
    repository->flushJournal();
    FileManager::setFaultInjector(nullptr);
    repository->waitForRequestedSaves();
    repository.reset();
    ASSERT_FALSE(snapshots.empty()) << "the second session's header was never written";

    for (const auto& snapshot : snapshots) {
        fs::remove_all(storageFolder());
        fs::copy(snapshot, storageFolder(), fs::copy_options::recursive);
        fs::remove_all(snapshot);
        auto relaunched = ovtest::makeFileDatabase();
        relaunched->loadFromDisk();
        std::set<platform::foundation::UUID> headers;
        for (const auto& header : relaunched->fetchAllObjects<EventHeader>().value_or(std::vector<std::shared_ptr<EventHeader>>{}))
            headers.insert(header->objectID());
        for (const auto& event : relaunched->fetchAllObjects<Event>().value_or(std::vector<std::shared_ptr<Event>>{}))
            EXPECT_TRUE(headers.count(event->headerObjectID())) << event->eventName() << " is on disk without its header";
        relaunched->waitForRequestedSaves();  // the replay's save, before the next snapshot takes the folder
    }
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
    // The running one read the events after they were all made; the waiting one finds them saved.
    EXPECT_LE(saves.load(), 2) << "the one that was running, and one waiting that covers the other 299 changes";
    EXPECT_EQ(readJSON(entityFile("Event")).find("objects")->asArray()->size(), 300u);
}

TEST_F(EntityJournalTest, ARecordThatFailsItsCheckEndsTheReplayThereAndTheJournalIsSetAside) {
    {
        auto database = ovtest::makeFileDatabase();
        database->loadFromDisk();
        for (int i = 1; i <= 3; ++i) database->addObject(event("event " + std::to_string(i), i));
    }
    auto files = journals("Event");
    ASSERT_EQ(files.size(), 1u);
    std::string text = readText(files[0]);
    ASSERT_EQ(text.rfind("#journal " + std::to_string(EntityJournalFormat::kVersion) + "\n", 0), 0u);
    // One byte of the second record flips, as a torn write would leave it.
    auto second = text.find("event 2");
    ASSERT_NE(second, std::string::npos);
    text[second] = 'E';
    writeFile(files[0], text);

    auto database = ovtest::makeFileDatabase();
    database->loadFromDisk();
    EXPECT_EQ(names(*database), (std::vector<std::string>{"event 1"}));
    EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "fails its check"), 1u);
    EXPECT_TRUE(journals("Event").empty());
    auto aside = filesStartingWith(files[0].filename().string() + ".");
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(readText(storageFolder() / aside[0]), text);
}

TEST_F(EntityJournalTest, AJournalThatCannotBeReadIsSetAsideAndOnlyTheNewestSetAsideFilesOfATypeStay) {
    fs::create_directories(storageFolder());
    // Set aside earlier: two entity files and two journals of Event, one of another type.
    for (const char* name : {"Event.json.2020-01-01T00:00:00.000Z.damaged", "Event.journal.4.2020-01-02T00:00:00.000Z.damaged",
                             "Event.json.2020-01-03T00:00:00.000Z.damaged", "Event.journal.9.2020-01-04T00:00:00.000Z.damaged",
                             "EventHeader.json.2019-01-01T00:00:00.000Z.damaged"})
        writeFile(storageFolder() / name, "old");
    writeFile(storageFolder() / "Event.journal.12", "#journal 2\n");
    FileManager::setFaultInjector([](Op op, const fs::path& path) -> std::optional<Error> {
        if (op == Op::Read && path.filename() == "Event.journal.12") return Error::make("test", 5, "cannot read");
        return std::nullopt;
    });
    auto database = ovtest::makeFileDatabase();
    database->loadFromDisk();
    FileManager::setFaultInjector(nullptr);
    database->addObject(event("after"));
    database->saveToDisk();
    database->flushJournal();

    auto aside = filesStartingWith("Event.");
    std::erase_if(aside, [](const std::string& name) { return name.find("Z.") == std::string::npos; });
    ASSERT_EQ(aside.size(), 3u) << "the newest three of the type, journals included";
    EXPECT_EQ(aside[0].rfind("Event.journal.12.", 0), 0u);
    EXPECT_NE(aside[0].find(".unreadable"), std::string::npos);
    EXPECT_EQ(aside[1], "Event.journal.9.2020-01-04T00:00:00.000Z.damaged");
    EXPECT_EQ(aside[2], "Event.json.2020-01-03T00:00:00.000Z.damaged");
    EXPECT_TRUE(fs::exists(storageFolder() / "EventHeader.json.2019-01-01T00:00:00.000Z.damaged"));
}

TEST_F(EntityJournalTest, TemporaryFilesLeftByASaveCutShortAreRemovedAtLoad) {
    writeFile(storageFolder() / ".Event.json.tmp4242.0", std::string(4096, 'x'));
    writeFile(storageFolder() / ".RequestInfo.json.tmp17.3", "{");
    writeFile(storageFolder() / ".Events.json.tmp1.1", "not ours");
    auto database = ovtest::makeFileDatabase();
    database->loadFromDisk();
    EXPECT_FALSE(fs::exists(storageFolder() / ".Event.json.tmp4242.0"));
    EXPECT_FALSE(fs::exists(storageFolder() / ".RequestInfo.json.tmp17.3"));
    EXPECT_TRUE(fs::exists(storageFolder() / ".Events.json.tmp1.1"));
}

// A host in the foreground for long: the journal never grows past its bound for more than the
// time one save takes, and what it held is all in the entity file.
TEST_F(EntityJournalTest, AJournalThatOutgrowsItsBoundIsFoldedIntoAFullSaveWhileTheHostLogs) {
    auto repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false);
    const std::string padding(2000, 'p');
    std::uint64_t largest = 0;
    constexpr int kEvents = 6000;  // about 12 MB of journal without folding
    for (int i = 0; i < kEvents; ++i) {
        EventContext context{1767225600000.0 + i, 0, "DE", "de", std::nullopt, false};
        repository->addEventName("long_foreground", "S", std::nullopt, std::nullopt, {{"padding", padding}, {"i", i}},
                                 context);
        if (i % 500 == 0) {
            repository->flushJournal();
            largest = std::max(largest, journalBytes("Event"));
        }
    }
    repository->flushJournal();
    repository->waitForRequestedSaves();
    repository->flushJournal();  // the save's journal deletion runs on the journal's queue
    const std::uint64_t bound = std::max<std::uint64_t>(EntityJournal::kCompactionFloorBytes, fs::file_size(entityFile("Event")));
    EXPECT_LE(journalBytes("Event"), bound);
    EXPECT_LE(largest, 2 * bound) << "one save's worth past the bound at the most";
    EXPECT_GT(fs::file_size(entityFile("Event")), EntityJournal::kCompactionFloorBytes);
    repository.reset();

    auto relaunched = ovtest::makeFileDatabase();
    relaunched->loadFromDisk();
    EXPECT_EQ(relaunched->countOfObjectsOfType<Event>(), kEvents);
}

TEST_F(EntityJournalTest, AFailedWriteKeepsItsRecordsUntilTheDiskTakesThemAgainAndSaysSoTwice) {
    std::atomic<bool> full{false};
    FileManager::setFaultInjector([&](Op op, const fs::path& path) -> std::optional<Error> {
        if (op == Op::Write && full && path.filename().string().find(".journal.") != std::string::npos)
            return Error::make(platform::foundation::kPOSIXErrorDomain, ENOSPC, "No space left on device");
        return std::nullopt;
    });
    auto database = ovtest::makeFileDatabase();
    database->loadFromDisk();
    database->addObject(event("before"));
    ASSERT_TRUE(database->flushJournal());
    full = true;
    database->addObject(event("during 1", 2));
    database->addObject(event("during 2", 3));
    EXPECT_FALSE(database->flushJournal());
    EXPECT_FALSE(database->flushJournal());
    full = false;
    clock().advance(60);  // the retry timer, which a store that changes no more relies on
    EXPECT_TRUE(database->flushJournal());
    killAndRestore(database);
    FileManager::setFaultInjector(nullptr);

    auto relaunched = ovtest::makeFileDatabase();
    relaunched->loadFromDisk();
    EXPECT_EQ(names(*relaunched), (std::vector<std::string>{"before", "during 1", "during 2"}));
    EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "Could not write the store's journal"), 1u);
    EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "written again"), 1u);
}

TEST_F(EntityJournalTest, ASecondStoreOnTheSameFolderWritesAndDeletesNothing) {
    auto owner = ovtest::makeFileDatabase();
    owner->loadFromDisk();
    owner->addObject(event("owned"));
    owner->flushJournal();
    auto before = filesStartingWith("");

    auto second = ovtest::makeFileDatabase();
    second->loadFromDisk();
    EXPECT_FALSE(second->ownsFolder());
    second->addObject(event("second"));
    second->saveToDisk();
    second->requestSave();
    second->waitForRequestedSaves();
    EXPECT_FALSE(second->flushJournal()) << "nothing of it is on disk";
    EXPECT_EQ(second->countOfObjectsOfType<Event>(), 1) << "kept in memory";
    EXPECT_EQ(filesStartingWith(""), before);
    EXPECT_EQ(logger->count(MessageLoggingLevel::error, storageFolder().string()), 1u);
    second.reset();
    owner.reset();

    auto relaunched = ovtest::makeFileDatabase();
    relaunched->loadFromDisk();
    EXPECT_EQ(names(*relaunched), (std::vector<std::string>{"owned"}));
}
