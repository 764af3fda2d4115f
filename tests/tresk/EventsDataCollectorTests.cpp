// The events body: runs of events under one header, the upload form of events and headers,
// and what a collector hands back for deletion.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/foundation/JSONSerialization.hpp"
#include "support/PlatformFixture.hpp"
#include "support/StorageFixture.hpp"
#include "support/StoredEvents.hpp"
#include "tresk/Core/EventsBodyWriter.hpp"
#include "tresk/Core/EventsDataCollector.hpp"
#include "tresk/Core/JSONUtilities.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/DB/Models/ModelsDataMapper.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::UUID;
using platform::foundation::Value;
using nlohmann::json;

namespace {

// Takes the characters alone, without a terminating zero, so the stored payload is exactly the
// text of the literal.
Data bytes(const std::string& text) { return Data(text.begin(), text.end()); }

/// The mapper's output as JSON, read by the JSON library directly.
json asJSON(const Dictionary& dict) {
    // If serialization fails, the expectation records it and "null" is parsed instead, so the
    // comparison in the caller still runs and fails without dereferencing an empty result.
    auto text = platform::foundation::JSONSerialization::string(Value(dict));
    EXPECT_TRUE(text.ok());
    return json::parse(text.ok() ? *text : "null");
}

// The defaults give a foreground event with no duration and no uid. A test names only the values
// it is about, and is_background comes out false throughout.
Event makeEvent(const std::string& payload, const std::string& name = "tap", double timestamp = 1000,
                double duration = 0, std::optional<std::string> uid = std::nullopt) {
    return Event(bytes(payload), name, timestamp, duration, UUID(), false, std::move(uid));
}

class MergingDelegate final : public DataCollectorDelegate {
public:
    // Starts from the sender's values and lays the header's own over them. The session_id is put
    // in on purpose as a clash: stored "A" must replace "from-sender".
    Dictionary headerParamsHeader(const EventHeader&, Dictionary headerJSON) override {
        Dictionary merged{{"app", "demo"}, {"platform", "apple"}, {"session_id", "from-sender"}};
        for (auto& [key, value] : headerJSON) merged[key] = value;
        return merged;
    }
};

// The count starts at -1, a value the tests never expect, so a result that was never filled in
// cannot pass for an empty collection with count 0.
struct Collected {
    std::optional<Data> body;
    std::vector<UUID> ids;
    std::int64_t count = -1;
    // No body gives a null json, so tests that expect a missing body check the optional itself.
    json parsed() const { return body ? json::parse(body->begin(), body->end()) : json(); }
};

// Runs a real collector against a real repository on a named queue, with no sender and no delegate
// unless a test sets one.
class EventsDataCollectorTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        PlatformFixture::SetUp();
        repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false);
        queue = platform::dispatch::DispatchQueue::make("collector-test");
        collector = std::make_shared<EventsDataCollector>(SenderDataStorage::of(repository),
                                                          std::make_shared<ModelsDataMapper>(),
                                                          std::make_shared<Dispatcher>(queue));
    }

    // Returns the stored event's ID, so tests can compare it with the IDs the collector hands back
    // for deletion.
    UUID add(const std::string& session, const std::string& name, double timestamp, Dictionary data = {}) {
        return ovtest::addEvent(*repository, session, name, timestamp, data);
    }

    // Turns the asynchronous call into a blocking one. It must be called from outside the
    // collector's queue: waiting on that queue would stop the very work that signals the
    // semaphore.
    Collected collect(std::int64_t limit) {
        Collected result;
        platform::dispatch::DispatchSemaphore done;
        // Capturing locals by reference works because this function stays in done.wait() until the
        // callback has filled the result and signalled.
        queue->async([&] {
            collector->getDataLimit(limit, [&](std::optional<Data> body, std::vector<UUID> ids, std::int64_t count) {
                // The callback has to arrive on the collector's own queue, not on the main thread
                // or some other one.
                EXPECT_TRUE(queue->isCurrent());
                result = Collected{std::move(body), std::move(ids), count};
                done.signal();
            });
        });
        done.wait();
        return result;
    }

    std::shared_ptr<DataRepository> repository;
    platform::dispatch::QueueRef queue;
    std::shared_ptr<EventsDataCollector> collector;
};

}  // namespace

TEST_F(EventsDataCollectorTest, NothingStoredGivesNoBody) {
    auto result = collect(100);
    // An empty store gives no body at all, not an empty JSON array, so a caller can tell that
    // there is nothing to upload.
    EXPECT_FALSE(result.body);
    EXPECT_TRUE(result.ids.empty());
    EXPECT_EQ(result.count, 0);
}

TEST_F(EventsDataCollectorTest, RunsOfOneHeaderShareAGroupAndARepeatedHeaderOpensANewOne) {
    // In time order the headers run A, A, B, A. The first two records share a group, B opens the
    // second, and the return to A opens a third instead of joining the first.
    auto a1 = add("A", "open", 1);
    auto a2 = add("A", Event::kAttributeEventName, 2, Dictionary{{"plan", "gold"}, {"type", 0}});
    auto b1 = add("B", "open", 3);
    auto a3 = add("A", "close", 4);

    auto result = collect(100);
    auto body = result.parsed();
    ASSERT_EQ(body.size(), 3u);
    EXPECT_EQ(body[0]["header"]["session_id"], "A");
    EXPECT_EQ(body[1]["header"]["session_id"], "B");
    // The first and last groups carry equal headers yet stay apart, because only neighbouring
    // events are grouped.
    EXPECT_EQ(body[2]["header"], body[0]["header"]);
    for (const auto& group : body) EXPECT_EQ(group.size(), 3u) << "only header, events and attributes";

    ASSERT_EQ(body[0]["events"].size(), 1u);
    EXPECT_EQ(body[0]["events"][0]["event_type"], "open");
    // The attribute record is its stored payload, nothing added.
    EXPECT_EQ(body[0]["attributes"], json::parse(R"([{"plan":"gold","type":0}])"));
    // A group without attributes still carries an empty array, so a reader of the body can rely on
    // the key being there.
    EXPECT_EQ(body[1]["attributes"], json::array());
    EXPECT_EQ(body[2]["events"][0]["event_type"], "close");
    // The IDs cover ordinary events and attributes alike, in time order across all groups. One
    // left out would stay stored after its upload.
    EXPECT_EQ(result.ids, (std::vector<UUID>{a1, a2, b1, a3}));
    EXPECT_EQ(result.count, 4);
}

TEST_F(EventsDataCollectorTest, TakesTheOldestUpToTheLimit) {
    // The newest event is stored first, so an order taken from insertion would give 30 and 10
    // where the test expects 10 and 20.
    add("A", "third", 30);
    auto first = add("A", "first", 10);
    auto second = add("A", "second", 20);

    auto result = collect(2);
    EXPECT_EQ(result.ids, (std::vector<UUID>{first, second}));
    EXPECT_EQ(result.count, 2);
    auto events = result.parsed()[0]["events"];
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["timestamp"], 10);
    EXPECT_EQ(events[1]["timestamp"], 20);
}

TEST_F(EventsDataCollectorTest, EventsWithoutAHeaderStayStoredAndNeverHoldUpTheRest) {
    auto logger = std::make_shared<ovtest::StorageLogRecorder>();
    // Set before the first collection, so that no warning about events without a header can be
    // missed.
    DebugMessageLogger::shared().setLogger(logger);
    auto b1 = add("B", "open", 1);
    auto a1 = add("A", "open", 2);
    auto b2 = add("B", "open", 3);
    auto a2 = add("A", "open", 4);
    // The first event fetched is the oldest, b1, so this removes header B. Both b1 and b2 lose it,
    // while A's events keep theirs.
    repository->removeEventHeader(repository->fetchEventsWith(FetchParameters())[0]->header());

    // Without B in between, A's events form one run; B's are neither sent nor handed back.
    auto result = collect(100);
    auto body = result.parsed();
    ASSERT_EQ(body.size(), 1u);
    EXPECT_EQ(body[0]["events"].size(), 2u);
    EXPECT_EQ(result.ids, (std::vector<UUID>{a1, a2}));
    EXPECT_EQ(result.count, 2);
    // However many lead the backlog, a batch still takes the events behind them.
    result = collect(1);
    // Event b1 is older than a1, but it does not use up the limit of one. If it did, events
    // without a header could block uploading for good.
    EXPECT_EQ(result.ids, (std::vector<UUID>{a1}));

    repository->removeEventsWithIDs({a1, a2});
    result = collect(100);
    EXPECT_FALSE(result.body);
    EXPECT_TRUE(result.ids.empty());
    // The count still includes b1 and b2 although no fetch returns them, so the two calls
    // legitimately disagree here.
    EXPECT_EQ(repository->countOfEvents(), 2) << "kept on the device, out of every fetch";
    EXPECT_TRUE(repository->fetchEventsWith(FetchParameters(Predicate::equal("eventName", "open"))).empty());
    // Three collections have met the same two events by now, but the warning appears a single
    // time.
    EXPECT_EQ(logger->count(MessageLoggingLevel::warning, "2 stored events have no header"), 1u) << "logged once";
    (void)b1;
    (void)b2;
}

TEST_F(EventsDataCollectorTest, CopiedAndRewrittenPayloadsGiveTheSameUploadForm) {
    // Stored payloads the body copies as text, and ones it rewrites through the value graph.
    const char* payloads[] = {
        R"({"screen":"home","n":1,"nested":{"a":[1,2.5,"x",true]}})",
        R"({})",
        R"({"metadata":{"campaign":"spring"},"n":1})",
        R"({"gone":null,"kept":"yes"})",
        R"({"a":1} )",
        R"([1,2])",
        R"(not json)",
    };
    // Seven payloads under two names make fourteen comparisons. The attribute name matters because
    // such a record is its payload alone, without the fields an ordinary event gets.
    ModelsDataMapper mapper;
    for (const char* payload : payloads) {
        for (const auto& name : {std::string("tap"), std::string(Event::kAttributeEventName)}) {
            SCOPED_TRACE(std::string(payload) + " as " + name);
            // The fractions, the background flag and the uid are all set, so the direct writer has
            // to match the mapper on truncation and optional fields too.
            Event event(bytes(payload), name, 1234.9, 5.5, UUID(), true, std::string("UID-1"));
            std::string text;
            ASSERT_TRUE(EventsBodyWriter::appendEvent(text, mapper, event));
            // The expected value takes the long way: the mapper's dictionary, cleaned of
            // non-standard values, then serialized. Both sides are parsed before comparing, so key
            // order and spacing do not matter.
            auto expected = JSONUtilities::removeNonStandardValues(Value(mapper.convertToDictionaryEvent(event)));
            EXPECT_EQ(json::parse(text), json::parse(*platform::foundation::JSONSerialization::string(expected)));
        }
    }
}

TEST_F(EventsDataCollectorTest, HeadersAreMergedThroughTheDelegateWhileItLives) {
    add("A", "open", 1);
    // This is the only lasting owner. The collector must not keep the delegate alive, otherwise
    // the reset below would have no effect.
    auto delegate = std::make_shared<MergingDelegate>();
    collector->setDelegate(delegate);

    auto header = collect(100).parsed()[0]["header"];
    EXPECT_EQ(header["app"], "demo");
    EXPECT_EQ(header["platform"], "apple");
    EXPECT_EQ(header["session_id"], "A") << "the header's own value wins";

    // With its last owner gone the delegate is destroyed, and the next collection falls back to
    // the stored header alone.
    delegate.reset();
    header = collect(100).parsed()[0]["header"];
    EXPECT_FALSE(header.contains("app"));
    EXPECT_FALSE(header.contains("platform"));
    EXPECT_EQ(header["country_code"], "DE");
}

TEST(ModelsDataMapperTest, OrdinaryEventUploadForm) {
    ModelsDataMapper mapper;
    struct Case {
        const char* what;
        Event event;
        json expected;
    };
    // Not-a-number has no integer form, so the field is expected to be left out and not written as
    // zero.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Fractions are cut off, not rounded: 1234.9 becomes 1234 and 12.7 becomes 12. Values that do
    // not fit are omitted: 9.3e18 is above the signed 64-bit maximum of about 9.22e18. Zero or
    // negative durations and empty uids are omitted as well. The data object always gains a
    // metadata object, and event_id_source is set to "sdk" only when there is a uid, replacing
    // "host" in the first case.
    Case cases[] = {
        {"full event, fraction truncated, own metadata kept, id source added",
         makeEvent(R"({"k":"v","metadata":{"auto_generated":true,"event_id_source":"host"}})", "tap", 1234.9, 12.7, "E1"),
         json::parse(R"({"event_type":"tap","timestamp":1234,"is_background":false,"duration":12,"event_id":"E1",
                         "data":{"k":"v","metadata":{"auto_generated":true,"event_id_source":"sdk"}}})")},
        {"zero duration, empty uid, no metadata in the payload",
         makeEvent(R"({"k":1})", "tap", 5, 0, ""),
         json::parse(R"({"event_type":"tap","timestamp":5,"is_background":false,"data":{"k":1,"metadata":{}}})")},
        {"negative duration, metadata that is not an object",
         makeEvent(R"({"metadata":"x"})", "tap", 5, -3),
         json::parse(R"({"event_type":"tap","timestamp":5,"is_background":false,"data":{"metadata":{}}})")},
        {"payload that is not a JSON object",
         makeEvent("not json", "tap", 5, 0, "E2"),
         json::parse(R"({"event_type":"tap","timestamp":5,"is_background":false,"event_id":"E2",
                         "data":{"metadata":{"event_id_source":"sdk"}}})")},
        {"payload that is a JSON array", makeEvent("[1,2]", "tap", 5),
         json::parse(R"({"event_type":"tap","timestamp":5,"is_background":false,"data":{"metadata":{}}})")},
        {"timestamp not a number, duration out of range", makeEvent("{}", "tap", nan, 1e300),
         json::parse(R"({"event_type":"tap","is_background":false,"data":{"metadata":{}}})")},
        {"timestamp beyond 64 bits", makeEvent("{}", "tap", 9.3e18),
         json::parse(R"({"event_type":"tap","is_background":false,"data":{"metadata":{}}})")},
    };
    for (const auto& c : cases) EXPECT_EQ(asJSON(mapper.convertToDictionaryEvent(c.event)), c.expected) << c.what;
}

TEST(ModelsDataMapperTest, AttributeEventIsItsPayload) {
    ModelsDataMapper mapper;
    // Timestamp, duration and uid are all given so that their absence from the result proves
    // something.
    auto attribute = makeEvent(R"({"name":"plan","value":"gold"})", Event::kAttributeEventName, 5, 3, "E3");
    EXPECT_EQ(asJSON(mapper.convertToDictionaryEvent(attribute)), json::parse(R"({"name":"plan","value":"gold"})"));
    // An unreadable attribute payload becomes an empty object, not an error.
    EXPECT_EQ(asJSON(mapper.convertToDictionaryEvent(makeEvent("garbage", Event::kAttributeEventName))), json::object());
}

TEST(ModelsDataMapperTest, HeaderUploadForm) {
    ModelsDataMapper mapper;
    // Experiments come first and segments second, both as raw JSON bytes. The last argument does
    // not appear in the upload form.
    EventHeader full(bytes(R"([{"id":"x","variant":2}])"), bytes(R"(["vip"])"), "42", "S1", "de", "DE", 7,
                     "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(asJSON(mapper.convertToDictionaryHeader(full)),
              json::parse(R"({"session_id":"S1","version":"42","segments":["vip"],"experiments":[{"id":"x","variant":2}],
                              "language_code":"de","country_code":"DE","user_id":7})"));

    // Experiments that cannot be parsed are dropped like the missing optional values, so a damaged
    // field costs only its own key and the rest of the header is still sent.
    EventHeader sparse(bytes("{broken"), std::nullopt, std::nullopt, "S2", "en", "US", std::nullopt, "d");
    EXPECT_EQ(asJSON(mapper.convertToDictionaryHeader(sparse)),
              json::parse(R"({"session_id":"S2","language_code":"en","country_code":"US"})"));
}
