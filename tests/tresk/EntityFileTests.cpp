/*
 * Puts entity files on disk, runs FileDatabase loads and saves over them, and checks the result in
 * memory, on disk and in the log. Each test that saves calls loadFromDisk first, then changes
 * objects, calls saveToDisk and reads the JSON back. The tests lean on state outside the database:
 * the fixture's folders, clock and log recorder, and a fault injector set through a static call on
 * FileManager. A relaunch is played by a new database on the same folder, and the earlier one has
 * to be gone by then, because a second store beside a living owner writes nothing. Where the
 * reading path itself matters, readBack loads one file without a database and returns the loader's
 * report.
 */
#include <gtest/gtest.h>

#include "platform/foundation/Base64.hpp"
#include "support/EntityStore.hpp"
#include "support/StorageFixture.hpp"
#include "tresk/DB/Categories/DateFormatting.hpp"
#include "tresk/DB/ConcreteTypeStorage.hpp"
#include "tresk/DB/FileDatabase.hpp"
#include "tresk/DB/Models/Event.hpp"
#include "tresk/DB/Models/EventHeader.hpp"
#include "tresk/DB/Models/RequestInfo.hpp"
#include "tresk/DB/StorageFileManager.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::Error;
using platform::foundation::FileManager;
using platform::foundation::JSONSerialization;
using platform::foundation::Sandbox;
using platform::foundation::UUID;
using platform::foundation::Value;
using Op = platform::foundation::FileManager::Operation;
namespace fs = std::filesystem;

namespace {

constexpr const char* kNow = "2026-01-01T00:00:00.000Z";  // the manual clock's start

std::shared_ptr<FileDatabase> makeDatabase() { return ovtest::makeFileDatabase(); }

// Text of a whole version 2 file with `count` objects, each produced by the type's own encoder so
// that the fields follow the library. A count of 0 gives a valid file with an empty array.
std::string requestInfoFile(int count) {
    platform::foundation::Array objects;
    for (int i = 0; i < count; ++i) objects.emplace_back(RequestInfo(Data{'{', '}'}).encode());
    return *JSONSerialization::string(platform::foundation::Dictionary{{"version", 2}, {"objects", objects}});
}

// One event as bare JSON text, without the version and array around it, so that tests can splice
// it into files that are whole, damaged or cut short.
std::string eventObjectJSON(const std::string& name) {
    Event event(Data{'{', '}'}, name, 1, 0, UUID(), false, std::nullopt);
    return *JSONSerialization::string(event.encode());
}

// Makes one kind of operation fail on one exact path and lets the rest through. The injector stays
// in place until another replaces it or nullptr clears it, so a test that goes on to a relaunch
// has to clear it first.
void failOn(Op failing, const fs::path& target) {
    // Captured by copy, because the injector is called long after this function has returned and
    // its arguments are gone.
    FileManager::setFaultInjector([=](Op op, const fs::path& path) -> std::optional<Error> {
        // The file name goes into the message so that a test can find this very failure in the
        // log.
        if (op == failing && path == target) return Error::make("test", 1, "injected failure on " + path.filename().string());
        return std::nullopt;
    });
}

// Tries the attribute on a throwaway folder. Not every file system can store it, and the
// first-start test drops its backup check where this says no.
bool fileSystemHasExtendedAttributes() {
    auto probe = ovtest::makeTemporaryFolder("ov-xattr-");
    bool ok = FileManager::setExcludedFromBackup(probe, true).ok();
    fs::remove_all(probe);
    return ok;
}

/// One entity file loaded on its own, with the loader's report.
template <typename T>
StoredFileReport readBack(const fs::path& file) {
    // A fresh storage for each call, so the counts in the report belong to this file alone.
    ConcreteTypeStorage<T> storage;
    auto report = storage.loadFile(file);
    // ASSERT_TRUE cannot be used in a function that returns a value. A failed load is therefore
    // recorded here, and an empty report goes back to the caller instead of dereferencing an
    // error.
    EXPECT_TRUE(report.ok()) << file;
    return report ? *report : StoredFileReport{};
}

class EntityFileTest : public ovtest::StorageFixture {};

}  // namespace

TEST_F(EntityFileTest, FirstStartMakesTheFolderAndTheFirstSaveWritesEveryType) {
    auto database = makeDatabase();
    database->loadFromDisk();
    EXPECT_TRUE(FileManager::isDirectory(storageFolder()));
    if (fileSystemHasExtendedAttributes()) {
        EXPECT_TRUE(FileManager::isExcludedFromBackup(storageFolder()));
    }
    // Loading creates the folder but no entity files, which is why each type is listed below with
    // a size of 0 instead of being absent.
    EXPECT_EQ(database->countOfObjectsOfType<Event>(), 0);
    EXPECT_EQ(database->sizesOnDiskInDedicatedDirectory(),
              (std::map<std::string, std::int64_t>{{"Event", 0}, {"EventHeader", 0}, {"RequestInfo", 0}}));
    EXPECT_EQ(logger->lines().size(), 0u) << "a first start logs nothing";

    database->addObject(std::make_shared<RequestInfo>(Data{'{', '}'}));
    database->saveToDisk();
    // One added RequestInfo is enough for the save to write all three types; the two without
    // objects get a file with version 2 and an empty array.
    for (const char* name : {"Event", "EventHeader", "RequestInfo"}) {
        auto file = readJSON(entityFile(name));
        EXPECT_EQ(file.find("version")->int64Value(), 2) << name;
        ASSERT_NE(file.find("objects"), nullptr) << name;
        EXPECT_EQ(file.find("objects")->asArray()->size(), std::string(name) == "RequestInfo" ? 1u : 0u) << name;
        EXPECT_EQ(database->sizesOnDiskInDedicatedDirectory()[name], static_cast<std::int64_t>(fs::file_size(entityFile(name))));
    }
}

TEST_F(EntityFileTest, VersionOneFilesMigrateAndAreWrittenBackAsVersionTwo) {
    writeFile(entityFile("Event"), fixture("Event.v1.json"));
    writeFile(entityFile("EventHeader"), fixture("EventHeader.v1.json"));
    auto database = makeDatabase();
    database->loadFromDisk();

    // The fixture's events are looked up by id, so these checks do not depend on their order in
    // the file.
    auto levelUp = database->fetchObjectWithID<Event>(*UUID::fromString("0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1"));
    ASSERT_NE(levelUp, nullptr);
    EXPECT_EQ(levelUp->eventName(), "level_up");
    EXPECT_EQ(levelUp->timestamp(), 1700000000123.5);
    EXPECT_EQ(std::string(levelUp->data().begin(), levelUp->data().end()), "{\"level\":3}");
    EXPECT_EQ(levelUp->uid(), "11111111-2222-4333-8444-555555555555");
    EXPECT_EQ(levelUp->header(), nullptr) << "headers are attached by the repository, never by decoding";
    // This event's creation time comes out as the clock's reading at load, while the third event
    // below comes out with a time in 2023. Migration thus has to handle both without overwriting
    // the second.
    EXPECT_EQ(SharedDateFormatter::string(levelUp->createdAt()), kNow);
    auto attribute = database->fetchObjectWithID<Event>(*UUID::fromString("9A8B7C6D-5E4F-4A3B-8C2D-1E0F9A8B7C6D"));
    ASSERT_NE(attribute, nullptr);
    // A missing uid has to stay missing through migration; the rewritten file is checked for the
    // same thing further down.
    EXPECT_FALSE(attribute->uid().has_value());
    EXPECT_TRUE(attribute->background());
    auto kept = database->fetchObjectWithID<Event>(*UUID::fromString("01234567-89AB-4CDE-8F01-23456789ABCD"));
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(SharedDateFormatter::string(kept->createdAt()), "2023-11-14T22:13:20.000Z");
    auto header = database->fetchObjectWithID<EventHeader>(*UUID::fromString("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->userId(), 7);
    EXPECT_EQ(header->appVersion(), "41");

    clock().advance(3600);  // the rewrite keeps the load time, not the save time
    database->saveToDisk();
    // Reads the file itself and not the database, to show that the migrated form was written and
    // does not merely exist in memory.
    auto events = readJSON(entityFile("Event"));
    EXPECT_EQ(events.find("version")->int64Value(), 2);
    ASSERT_EQ(events.find("objects")->asArray()->size(), 3u);
    for (const auto& object : *events.find("objects")->asArray()) {
        auto createdAt = object.find("createdAt");
        ASSERT_NE(createdAt, nullptr);
        // These two times are the ones seen after the load. A createdAt stamped while saving would
        // carry the advanced clock's time and match neither.
        EXPECT_TRUE(*createdAt->asString() == kNow || *createdAt->asString() == "2023-11-14T22:13:20.000Z");
        if (*object.find("eventName")->asString() == "analytics_attribute_type") {
            // An absent uid is written by leaving the key out, not as a null value, for which find
            // would return a node.
            EXPECT_EQ(object.find("uid"), nullptr);
        }
    }
    EXPECT_EQ(readJSON(entityFile("EventHeader")).find("version")->int64Value(), 2);
}

// What the library writes it reads back a piece at a time: a drift between the writer's
// layout and the reader's streaming path would send every load down the whole-file path.
TEST_F(EntityFileTest, EveryFileTheLibrarySavesIsReadBackByTheStreamingPath) {
    // Takes the expected object count for each type. Both arrays below keep the order Event,
    // EventHeader, RequestInfo, so an index in a failure message names the type: 1 is EventHeader.
    auto expectStreamed = [&](std::size_t events, std::size_t headers, std::size_t requests) {
        const StoredFileReport reports[] = {readBack<Event>(entityFile("Event")), readBack<EventHeader>(entityFile("EventHeader")),
                                            readBack<RequestInfo>(entityFile("RequestInfo"))};
        const std::size_t counts[] = {events, headers, requests};
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(reports[i].streamed) << i;
            // Being streamed is not enough: a streaming read could stop at damage, so the report
            // must also say that it reached the end.
            EXPECT_TRUE(reports[i].wholeFileRead()) << i << ": " << reports[i].damage.value_or("");
            EXPECT_EQ(reports[i].loaded, counts[i]) << i;
        }
    };
    auto database = makeDatabase();
    database->loadFromDisk();
    database->saveToDisk();
    // Files with empty arrays have to fit the streaming layout too.
    expectStreamed(0, 0, 0);

    // Files of an older release are in another layout: read whole, and still loaded.
    writeFile(entityFile("Event"), fixture("Event.v1.json"));
    writeFile(entityFile("EventHeader"), fixture("EventHeader.v1.json"));
    EXPECT_FALSE(readBack<Event>(entityFile("Event")).streamed);
    EXPECT_EQ(readBack<Event>(entityFile("Event")).loaded, 3u);
    EXPECT_FALSE(readBack<EventHeader>(entityFile("EventHeader")).streamed);

    // The assignment lets go of the earlier database before loadFromDisk runs, so the new one is
    // not a second store beside a living owner.
    database = makeDatabase();
    database->loadFromDisk();
    // Texts that JSON escapes, so that an object still takes one line.
    database->addObject(std::make_shared<Event>(Data{'{', '"', '\n', '}'}, "two\nlines, \"quoted\", \u00fc", 1, 0, UUID(),
                                                false, std::nullopt));
    database->addObject(std::make_shared<RequestInfo>(Data{'{', '}'}));
    database->saveToDisk();
    // Four events are the three from the version 1 fixture plus the one just added; the header
    // comes from its fixture. The save has rewritten the old layout, so all three files now
    // stream.
    expectStreamed(4, 1, 1);
}

TEST_F(EntityFileTest, AFileOfManyPiecesLoadsInFileOrderAndADamagedLineInTheMiddleCostsWhatItCostsInASmallFile) {
    // Enough short objects that the file arrives in many pieces of many lines each.
    constexpr int kEvents = 6000;
    auto database = makeDatabase();
    database->loadFromDisk();
    for (int i = 0; i < kEvents; ++i)
        database->addObject(std::make_shared<Event>(Data{'{', '}'}, "e" + std::to_string(i), i, 0, UUID(), false, std::nullopt));
    database->saveToDisk();
    const std::string written = readText(entityFile("Event"));
    // Guards the premise of the test: 6000 objects must pass 1 MiB, about 175 bytes each, or the
    // file might be too short to arrive in many pieces.
    ASSERT_GT(written.size(), 1u << 20);
    // The file with the first `from` in the line of the object at `index` made `to`.
    auto replaced = [&](int index, const std::string& from, const std::string& to) {
        std::string text = written;
        // Finds the event by name, then steps back to the newline before it to get the start of
        // its line. The closing quote in the search keeps e30 from matching e300.
        const auto line = written.rfind('\n', written.find("\"eventName\":\"e" + std::to_string(index) + "\"")) + 1;
        // Searches from the line's start, so `from` must occur in that line; otherwise a later
        // object would be changed.
        text.replace(text.find(from, line), from.size(), to);
        return text;
    };
    // Gives 3007, well inside the file, with whole objects on both sides of the damage.
    const int middle = kEvents / 2 + 7;
    // The second case turns the timestamp into the text "1" and hands the old number to a new key
    // x: the line is still valid JSON but no longer decodes as an event. The third drops the
    // object's closing brace, so the line cannot be parsed alone and the loader falls back to
    // reading the file whole.
    struct Case {
        const char* what;
        std::string text;
        std::vector<int> loaded;  // the events that load, in order
        std::size_t unreadable;
        bool streamed;
    } cases[] = {
        {"intact", written, {}, 0, true},
        {"an object that does not decode", replaced(middle, "\"timestamp\":", "\"timestamp\":\"1\",\"x\":"), {}, 1, true},
        {"a line that is not one whole object", replaced(middle, "},", ","), {}, 0, false},
    };
    // The expected lists come to 6000 events when intact, 5999 when one does not decode, and 3007
    // (e0 to e3006) when the structure breaks at e3007.
    for (int i = 0; i < kEvents; ++i) {
        cases[0].loaded.push_back(i);
        if (i != middle) cases[1].loaded.push_back(i);
        if (i < middle) cases[2].loaded.push_back(i);  // the tolerant reader keeps what is whole before the damage
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(entityFile("Event"), c.text);
        const auto report = readBack<Event>(entityFile("Event"));
        EXPECT_EQ(report.streamed, c.streamed);
        // A structural break counts no unreadable objects, although everything after it is lost;
        // that number covers objects that parse but do not decode.
        EXPECT_EQ(report.unreadableObjects, c.unreadable);
        EXPECT_EQ(report.loaded, c.loaded.size());
        // readBack returns only the report and drops its storage, so the file is loaded again here
        // to look at the objects.
        ConcreteTypeStorage<Event> storage;
        ASSERT_TRUE(storage.loadFile(entityFile("Event")).ok());
        std::vector<int> names;
        // Strips the leading e and compares the numbers as a sequence, which catches a wrong order
        // at the seam between two pieces as well as a lost event.
        for (const auto& event : storage.allObjects()) names.push_back(std::stoi(event->eventName().substr(1)));
        EXPECT_EQ(names, c.loaded);
    }
}

TEST_F(EntityFileTest, UnreadableFilesAreKeptAsideAndWhatCanBeReadIsLoaded) {
    // Two good objects show how far reading gets. A malformed object between them costs only
    // itself and leaves 2. A file that stops inside the second one's name, after the letters al,
    // leaves 1.
    const std::string fine = eventObjectJSON("fine");
    const std::string alsoFine = eventObjectJSON("also fine");
    // Without a whole-number version nothing is loaded, even when the object itself is good. A
    // version above 2 is refused as well, under a reason of its own, since its objects may mean
    // something else.
    struct Case {
        const char* what;
        std::string text;
        int loaded;          // objects that still load
        const char* reason;  // the set-aside file's suffix
    } cases[] = {
        {"empty file", "", 0, "damaged"},
        {"not JSON", "version: 2", 0, "damaged"},
        {"top level array", "[]", 0, "damaged"},
        {"no version", "{\"objects\":[" + fine + "]}", 0, "damaged"},
        {"version as text", R"({"version":"2","objects":[]})", 0, "damaged"},
        {"version as bool", R"({"version":true,"objects":[]})", 0, "damaged"},
        {"newer version", "{\"version\":3,\"objects\":[" + eventObjectJSON("from the future") + "]}", 0, "newer-version"},
        {"one malformed object", "{\"version\":2,\"objects\":[" + fine + R"(,{"eventName":"broken"},)" + alsoFine + "]}", 2, "damaged"},
        {"wrong field type", "{\"version\":2,\"objects\":[" + fine + R"(,{"createdAt":"2026-01-01T00:00:00.000Z","objectID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1","data":"e30=","eventName":"x","timestamp":"1","duration":0,"headerObjectID":"0F1E2D3C-4B5A-4978-8695-A4B3C2D1E0F1","background":false}]})", 1, "damaged"},
        {"cut short inside an object", "{\"version\":2,\"objects\":[" + fine + "," + alsoFine + "," + fine.substr(0, 40), 2, "damaged"},
        {"cut short inside a string", "{\"version\":2,\"objects\":[" + fine + "," + alsoFine.substr(0, alsoFine.find("also") + 2), 1, "damaged"},
        {"old version, objects not an array", R"({"version":1,"objects":{}})", 0, "damaged"},
        {"old version, object not a map", R"({"version":1,"objects":[7]})", 0, "damaged"},
        {"old version, migrated object incomplete", R"({"version":1,"objects":[{"eventName":"x"}]})", 0, "damaged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty folder; a file set aside by the case before would
        // otherwise be counted again. The previous database went out of scope with its loop pass.
        fs::remove_all(storageFolder());
        // A new recorder for each case, so that the single warning expected below is this case's
        // own. It has to be registered again, because the shared logger still points at the
        // previous one.
        logger = std::make_shared<ovtest::StorageLogRecorder>();
        DebugMessageLogger::shared().setLogger(logger);
        writeFile(entityFile("Event"), c.text);
        writeFile(entityFile("RequestInfo"), requestInfoFile(2));

        auto database = makeDatabase();
        database->loadFromDisk();
        EXPECT_EQ(database->countOfObjectsOfType<Event>(), c.loaded);
        EXPECT_EQ(database->countOfObjectsOfType<RequestInfo>(), 2) << "other entity types are not affected";
        EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "Event"), 1u);

        // The file is kept, byte for byte, under a name that says when and why.
        std::vector<fs::path> aside;
        for (const auto& entry : fs::directory_iterator(storageFolder())) {
            auto name = entry.path().filename().string();
            // The final dot in the prefix leaves out Event.json itself and the EventHeader files,
            // so what remains are the set-aside copies.
            if (name.rfind("Event.json.", 0) == 0) aside.push_back(entry.path());
        }
        ASSERT_EQ(aside.size(), 1u);
        EXPECT_TRUE(aside[0].filename().string().ends_with(std::string(".") + c.reason)) << aside[0];
        EXPECT_EQ(readText(aside[0]), c.text);

        // With the original moved aside, its name is free: the save may write a clean file holding
        // just the objects that were recovered.
        database->saveToDisk();
        auto rewritten = readJSON(entityFile("Event"));
        EXPECT_EQ(rewritten.find("version")->int64Value(), 2);
        EXPECT_EQ(rewritten.find("objects")->asArray()->size(), static_cast<std::size_t>(c.loaded));
    }
}

TEST_F(EntityFileTest, OnlyTheNewestFewSetAsideFilesAreKept) {
    for (int i = 0; i < 5; ++i) {
        writeFile(entityFile("Event"), "not JSON " + std::to_string(i));
        // The temporary database is destroyed at the end of this statement, before the next pass
        // opens the same folder.
        makeDatabase()->loadFromDisk();
        // The set-aside name contains the time, so moving the clock gives each copy its own name
        // and a clear age.
        clock().advance(1);
    }
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(storageFolder())) {
        auto name = entry.path().filename().string();
        if (name.rfind("Event.json.", 0) == 0) aside.push_back(readText(entry.path()));
    }
    // Directory iteration has no defined order. The texts end in 0 to 4, so after sorting, the
    // three newest are 2, 3 and 4.
    std::sort(aside.begin(), aside.end());
    EXPECT_EQ(aside, (std::vector<std::string>{"not JSON 2", "not JSON 3", "not JSON 4"}));
}

TEST_F(EntityFileTest, AFileLargerThanTheJSONReadersDefaultLimitStillLoads) {
    // A long offline backlog: the library wrote it, so it must read it back rather than start
    // empty and overwrite it.
    const std::string padding(65 * 1024 * 1024, ' ');
    // Spaces between array elements mean nothing in JSON, so 65 MiB of them make the file huge
    // while it still holds just two objects.
    writeFile(entityFile("Event"),
              "{\"version\":2,\"objects\":[" + eventObjectJSON("first") + "," + padding + eventObjectJSON("second") + "]}");
    auto database = makeDatabase();
    database->loadFromDisk();
    EXPECT_EQ(database->countOfObjectsOfType<Event>(), 2);
}

TEST_F(EntityFileTest, OfTwoObjectsWithOneIdTheLaterStays) {
    auto first = eventObjectJSON("first");
    // The second object is made from the first one's decoded text so that both share an id, with
    // only the name changed to tell which one stayed.
    auto coded = *JSONSerialization::jsonObject(first);
    (*coded.asDictionary())["eventName"] = "second";
    writeFile(entityFile("Event"), "{\"version\":2,\"objects\":[" + first + "," + *JSONSerialization::string(coded) + "]}");
    auto database = makeDatabase();
    database->loadFromDisk();
    auto all = *database->fetchAllObjects<Event>();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0]->eventName(), "second");
}

TEST_F(EntityFileTest, LegacyFilesMoveIntoTheStorageFolder) {
    // Only in the old place: moved, then loaded in the same pass.
    writeFile(applicationSupport() / "RequestInfo.json", requestInfoFile(3));
    // In both places: the storage folder's file wins and the old one is deleted.
    writeFile(applicationSupport() / "Event.json", "{\"version\":2,\"objects\":[" + eventObjectJSON("old place") + "]}");
    writeFile(entityFile("Event"), "{\"version\":2,\"objects\":[" + eventObjectJSON("new place") + "]}");

    auto database = makeDatabase();
    database->loadFromDisk();
    EXPECT_EQ(database->countOfObjectsOfType<RequestInfo>(), 3);
    EXPECT_FALSE(FileManager::fileExists(applicationSupport() / "RequestInfo.json"));
    EXPECT_TRUE(FileManager::fileExists(entityFile("RequestInfo")));
    // One event, not two: the files are not merged when both places have one.
    ASSERT_EQ(database->countOfObjectsOfType<Event>(), 1);
    EXPECT_EQ((*database->fetchAllObjects<Event>())[0]->eventName(), "new place");
    EXPECT_FALSE(FileManager::fileExists(applicationSupport() / "Event.json"));
}

TEST_F(EntityFileTest, AFailedLegacyDeletionStillLoadsTheStorageFolderFile) {
    writeFile(applicationSupport() / "Event.json", "{\"version\":2,\"objects\":[" + eventObjectJSON("old place") + "]}");
    writeFile(entityFile("Event"), "{\"version\":2,\"objects\":[" + eventObjectJSON("new place") + "]}");
    // The storage folder's file has already won at this point; the failure only concerns clearing
    // away the old copy.
    failOn(Op::Remove, applicationSupport() / "Event.json");

    auto database = makeDatabase();
    database->loadFromDisk();
    ASSERT_EQ(database->countOfObjectsOfType<Event>(), 1);
    EXPECT_EQ((*database->fetchAllObjects<Event>())[0]->eventName(), "new place");
    EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "Event"), 1u);

    database->addObject(std::make_shared<Event>(Data{'{', '}'}, "added", 2, 0, UUID(), false, std::nullopt));
    database->saveToDisk();
    // The loaded event plus the added one. A leftover old file must not block saving this type,
    // unlike a failed move, where the old file still holds the only copy.
    EXPECT_EQ(readJSON(entityFile("Event")).find("objects")->asArray()->size(), 2u);
}

TEST_F(EntityFileTest, AFailedLegacyMoveKeepsTheOldFileUntilItCanBeMoved) {
    auto legacy = applicationSupport() / "Event.json";
    writeFile(legacy, "{\"version\":2,\"objects\":[" + eventObjectJSON("old place") + "]}");
    auto before = readText(legacy);
    // The move is matched by its source path, the old place.
    failOn(Op::Move, legacy);
    {
        auto database = makeDatabase();
        database->loadFromDisk();
        // The old file is not read from where it lies, so this session starts without its event
        // and must not save as if there were none.
        EXPECT_EQ(database->countOfObjectsOfType<Event>(), 0);
        EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "Event"), 1u);
        database->addObject(std::make_shared<Event>(Data{'{', '}'}, "added", 2, 0, UUID(), false, std::nullopt));
        database->saveToDisk();
        // A file here would win over the old one at the next launch.
        EXPECT_FALSE(FileManager::fileExists(entityFile("Event")));
        // Holding back the Event file does not hold back the other types.
        EXPECT_TRUE(FileManager::fileExists(entityFile("RequestInfo")));
        EXPECT_EQ(readText(legacy), before);
    }
    // Cleared before the relaunch, so that the move can now succeed.
    FileManager::setFaultInjector(nullptr);
    auto relaunched = makeDatabase();
    relaunched->loadFromDisk();
    // The old file, and from the journal what was added meanwhile.
    ASSERT_EQ(relaunched->countOfObjectsOfType<Event>(), 2);
    // The journal is replayed over the entity file, so the object from the file comes first and
    // the later addition follows.
    EXPECT_EQ((*relaunched->fetchAllObjects<Event>())[0]->eventName(), "old place");
    EXPECT_EQ((*relaunched->fetchAllObjects<Event>())[1]->eventName(), "added");
}

TEST_F(EntityFileTest, AnExistingFileThatCannotBeReadIsNeverOverwritten) {
    writeFile(entityFile("Event"), "{\"version\":2,\"objects\":[" + eventObjectJSON("unread") + "]}");
    auto before = readText(entityFile("Event"));
    // The file is intact but cannot be read. The database then knows nothing of its contents, and
    // a save from memory would replace them with an empty list.
    failOn(Op::Read, entityFile("Event"));
    auto database = makeDatabase();
    database->loadFromDisk();
    EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "Event"), 1u);
    database->saveToDisk();
    // Cleared first, so the comparison below cannot run into the injected read failure.
    FileManager::setFaultInjector(nullptr);
    EXPECT_EQ(readText(entityFile("Event")), before);
}

TEST_F(EntityFileTest, BackupExclusionIsBestEffort) {
    // Refuses the attribute on every path, as a file system without support for it would.
    FileManager::setFaultInjector([](Op op, const fs::path&) -> std::optional<Error> {
        if (op == Op::SetAttribute) return Error::make("test", 95, "Operation not supported");
        return std::nullopt;
    });
    writeFile(entityFile("RequestInfo"), requestInfoFile(1));
    auto database = makeDatabase();
    database->loadFromDisk();
    EXPECT_EQ(database->countOfObjectsOfType<RequestInfo>(), 1);
    database->addObject(std::make_shared<RequestInfo>(Data{'{', '}'}));
    database->saveToDisk();
    // The second save gives a repeated warning the chance to appear.
    database->saveToDisk();
    // The loaded object and the added one: a refused attribute keeps neither the load nor the save
    // from finishing.
    EXPECT_EQ(readJSON(entityFile("RequestInfo")).find("objects")->asArray()->size(), 2u);
    EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "backup"), 1u) << "logged once, not at every save";
}

TEST_F(EntityFileTest, AFailedWriteIsLoggedAndTheOtherFilesAreStillWritten) {
    auto database = makeDatabase();
    database->loadFromDisk();
    // Planted after the load, so the database does not know of it. It holds no objects while
    // memory will hold one header, so unchanged text proves that the failed save left the existing
    // file whole.
    writeFile(entityFile("EventHeader"), requestInfoFile(0));
    auto before = readText(entityFile("EventHeader"));
    database->addObject(std::make_shared<EventHeader>(std::nullopt, std::nullopt, std::nullopt, "s", "en", "US",
                                                      std::nullopt, "0123456789abcdef0123456789abcdef"));
    // Set after the test's own write to the same path.
    failOn(Op::Write, entityFile("EventHeader"));
    database->saveToDisk();
    EXPECT_EQ(logger->count(MessageLoggingLevel::error, "injected failure on EventHeader.json"), 1u);
    EXPECT_EQ(readText(entityFile("EventHeader")), before);
    // Event and RequestInfo had no files before this save, so their presence shows that it went on
    // past the failure.
    EXPECT_TRUE(FileManager::fileExists(entityFile("Event")));
    EXPECT_TRUE(FileManager::fileExists(entityFile("RequestInfo")));
}

TEST_F(EntityFileTest, TemporaryCleanupRemovesOnlyCopiesOfEntityFiles) {
    auto tmp = Sandbox::temporary();
    // An entity file's full name, alone or followed by a dot and more, matches at any depth below
    // the temporary folder.
    const char* removed[] = {"Event.json", "Event.json.part", "cache/EventHeader.json.tmp", "deep/er/RequestInfo.json"};
    // Near misses that belong to the host: another case, a longer name, another or no extension,
    // and directories named like an entity file, whose contents must survive.
    const char* kept[] = {"Events.json", "event.json", "Event.png", "RequestInfo", "EventHeader.jsonx",
                          "Event.json.d/notes.txt", "host/Event/keep.txt"};
    for (const char* name : removed) writeFile(tmp / name, "x");
    for (const char* name : kept) writeFile(tmp / name, "x");
    auto outside = ovtest::makeTemporaryFolder("ov-outside-");
    writeFile(outside / "target.txt", "host data");
    // A link with a matching name that leads out of the temporary folder. Neither the link nor the
    // file behind it may be removed.
    fs::create_symlink(outside / "target.txt", tmp / "EventHeader.json");

    // The cleanup works on a database that has not loaded anything.
    makeDatabase()->cleanupFilesInTmpDirectory();
    for (const char* name : removed) EXPECT_FALSE(FileManager::fileExists(tmp / name)) << name;
    for (const char* name : kept) EXPECT_TRUE(FileManager::fileExists(tmp / name)) << name;
    // is_symlink looks at the link itself and does not follow it, so this shows that the link is
    // still there, while the next check covers its target.
    EXPECT_TRUE(fs::is_symlink(tmp / "EventHeader.json"));
    EXPECT_EQ(readText(outside / "target.txt"), "host data");
    fs::remove_all(outside);
}
