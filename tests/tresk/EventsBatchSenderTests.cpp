// The batch sender's decisions, with the upload replaced by a scripted creator that answers on
// the main thread as the real request does: when to send, what is deleted, what is retried,
// and which headers a request carries.
#include <gtest/gtest.h>

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/foundation/Bundle.hpp"
#include "support/PlatformFixture.hpp"
#include "support/StoredEvents.hpp"
#include "support/StoredReportsCollector.hpp"
#include "support/StubEnvironment.hpp"
#include "tresk/Core/EventsDataCollector.hpp"
#include "tresk/DB/DataRepositoryFactory.hpp"
#include "tresk/Main/AnalyticsSenders/EventsBatchSender.hpp"

using namespace tresk;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::URL;
using platform::foundation::UUID;
using platform::network::URLRequest;
using nlohmann::json;

namespace {

/// Records every request and answers each, once the test says so, on the main thread.
class ScriptedRequestCreator final : public AnalyticsRequestCreating {
public:
    // Copies of what the sender passed in, so a test can inspect a request after the sender has
    // finished with it.
    struct Started {
        URLRequest request;
        bool waitWhileSending;
    };

    // Building a request records nothing. It counts as started only once the sender calls
    // startRequest, so started() shows uploads that were really begun.
    std::shared_ptr<AnalyticsRequest> createWith(const URLRequest& request, bool waitWhileSending,
                                                 UploadCompletion completion) const override {
        // The request keeps a raw pointer to this creator, so the creator must outlive any request
        // that may still be started.
        return std::make_shared<Request>(this, Started{request, waitWhileSending}, std::move(completion));
    }

    // Returns a copy taken under the lock, so the sender's queue may append meanwhile. A reference
    // into the result lasts only until the end of the full expression; copy the element to keep it
    // longer.
    std::vector<Started> started() {
        std::lock_guard lock(mutex_);
        return started_;
    }
    // Counts requests started but not yet answered. answer() lowers it before the completion has
    // run, so zero does not yet mean that the sender has handled the outcome; call settle() first.
    std::size_t inFlight() {
        std::lock_guard lock(mutex_);
        return pending_.size();
    }
    /// Answers the oldest request still waiting.
    void answer(UploadOutcome result) {
        // Declared outside the locked block so that it outlives the lock and can be posted with
        // the mutex released.
        UploadCompletion completion;
        {
            std::lock_guard lock(mutex_);
            // A fatal assertion returns from this function only: the calling test goes on, and
            // nothing is popped or posted.
            ASSERT_FALSE(pending_.empty());
            completion = std::move(pending_.front());
            pending_.pop_front();
        }
        // The completion is only queued here. Tests have to call settle() before they check what
        // the sender did with the answer.
        platform::dispatch::DispatchQueue::main()->async([completion, result] { completion(result); });
    }

private:
    struct Request final : AnalyticsRequest {
        Request(const ScriptedRequestCreator* owner, Started started, UploadCompletion completion)
            : owner(owner), started(std::move(started)), completion(std::move(completion)) {}
        // Both lists grow under one lock, so a started request is at once visible as waiting. The
        // completion is copied, not moved, so it can be answered even after this object is gone.
        void startRequest() override {
            std::lock_guard lock(owner->mutex_);
            owner->started_.push_back(started);
            owner->pending_.push_back(completion);
        }
        const ScriptedRequestCreator* owner;
        Started started;
        UploadCompletion completion;
    };

    // The fields are mutable because createWith is const and its requests reach back through a
    // const pointer, yet starting one must still record it.
    mutable std::mutex mutex_;
    mutable std::vector<Started> started_;
    mutable std::deque<UploadCompletion> pending_;
};

const UploadOutcome kAccepted{platform::foundation::Unit{}};
const UploadOutcome kServerError{BaseResponseError::serverStatusCodeError(500)};

// A request without a body gives a null json, for which eventsIn returns 0. A body that is not
// valid JSON throws and fails the test.
json bodyOf(const URLRequest& request) {
    const auto& body = request.httpBody();
    return body ? json::parse(body->begin(), body->end()) : json();
}
// Adds ordinary events and attribute records over all groups: a group with 2 events and 1
// attribute counts as 3. Each group must hold both keys, because operator[] on a const json object
// requires the key to exist.
std::size_t eventsIn(const json& body) {
    std::size_t n = 0;
    for (const auto& group : body) n += group["events"].size() + group["attributes"].size();
    return n;
}

// Wires a real repository, collector and sender to the scripted creator. Time moves only when a
// test advances clock(), so waits of minutes take no real time.
class EventsBatchSenderTest : public ovtest::PlatformFixture {
protected:
    // The objects are built in dependency order: the queue feeds the dispatcher, which the
    // collector and the sender share. That sharing lets settle() cover the work of both by
    // draining a single queue.
    void SetUp() override {
        PlatformFixture::SetUp();
        environment = ovtest::StubEnvironment::registerShared();
        repository = DataRepositoryFactory::makeDataRepositorySavingBehavior(DataRepository::SavingBehavior::default_, false);
        queue = platform::dispatch::DispatchQueue::make("sender-test");
        dispatcher = std::make_shared<Dispatcher>(queue);
        creator = std::make_shared<ScriptedRequestCreator>();
        collector = std::make_shared<EventsDataCollector>(SenderDataStorage::of(repository),
                                                          std::make_shared<ModelsDataMapper>(), dispatcher);
        sender = EventsBatchSender::make(*URL::fromString("http://127.0.0.1:1/events"), "demo", "apple", collector, creator,
                                         nullptr, true, dispatcher);
    }

    void store(int count) { ovtest::storeEvents(*repository, count, stored_); }
    /// Lets the sender's queue and the main thread settle (no timers involved).
    void settle() {
        // Work hops between the two queues: an answer runs on the main thread, may go back to the
        // sender's queue, and may start another upload there. One pass follows only part of such a
        // chain, so the drains are repeated.
        for (int i = 0; i < 8; ++i) {
            drain(queue);
            drainMain();
        }
    }

    std::shared_ptr<ovtest::StubEnvironment> environment;
    std::shared_ptr<DataRepository> repository;
    platform::dispatch::QueueRef queue;
    std::shared_ptr<Dispatcher> dispatcher;
    std::shared_ptr<ScriptedRequestCreator> creator;
    std::shared_ptr<EventsDataCollector> collector;
    std::shared_ptr<EventsBatchSender> sender;
    int stored_ = 0;
};

}  // namespace

TEST_F(EventsBatchSenderTest, TickSendsTheStoredEventsAndASuccessDeletesThem) {
    store(3);
    sender->startPosting();
    settle();
    // Stopping one second short and then adding it pins the tick to exactly 120 seconds; a tick at
    // 119 would already show up as a started request.
    clock().advance(119);
    settle();
    EXPECT_TRUE(creator->started().empty());
    clock().advance(1);
    settle();
    ASSERT_EQ(creator->started().size(), 1u);
    EXPECT_TRUE(creator->started()[0].waitWhileSending);
    EXPECT_EQ(eventsIn(bodyOf(creator->started()[0].request)), 3u);
    EXPECT_TRUE(sender->isSending());

    // The events stay stored until the upload is accepted. Only then are the three deleted and the
    // sending flag cleared.
    creator->answer(kAccepted);
    settle();
    EXPECT_EQ(repository->countOfEvents(), 0);
    EXPECT_FALSE(sender->isSending());
    // The success planned the next tick.
    store(1);
    clock().advance(120);
    settle();
    EXPECT_EQ(creator->started().size(), 2u);
}

TEST_F(EventsBatchSenderTest, BatchSizeAndLimitChecking) {
    // Each case gives the number of stored events, the sizes of the uploads in order, and how many
    // events remain stored once the uploads stop.
    struct Case {
        const char* what;
        int stored;
        bool limitChecking;
        std::vector<std::size_t> uploads;
        std::int64_t left;
    };
    // A full batch is 100 events. With 250 stored, two full batches go out and the remaining 50
    // stay, with or without limit checking: turning it off lets only the first batch be small, as
    // 40 stored events show, and not the ones that follow.
    const Case cases[] = {
        {"a small batch is held back under limit checking", 40, true, {}, 40},
        {"a small batch is sent without it", 40, false, {40}, 0},
        {"a backlog drains batch after batch; the rest is too small", 250, true, {100, 100}, 50},
        {"without limit checking only full batches follow", 250, false, {100, 100}, 50},
        {"a full batch follows without limit checking", 200, false, {100, 100}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case begins with an empty store plus a new creator and sender, so neither events
        // nor sending state carry over from the case before.
        std::vector<UUID> all;
        for (const auto& event : repository->fetchEventsWith(FetchParameters())) all.push_back(event->objectID());
        repository->removeEventsWithIDs(all);
        creator = std::make_shared<ScriptedRequestCreator>();
        sender = EventsBatchSender::make(*URL::fromString("http://127.0.0.1:1/events"), "demo", "apple", collector, creator,
                                         nullptr, true, dispatcher);
        store(c.stored);
        sender->sendImmediatelyNeedsLimitChecking(c.limitChecking);
        settle();
        std::vector<std::size_t> uploads;
        // The sender has one upload open at a time, so the last started request is the one in
        // flight. Accepting it either starts the next batch or ends the loop; for 250 events it
        // runs twice.
        while (creator->inFlight() > 0) {
            uploads.push_back(eventsIn(bodyOf(creator->started().back().request)));
            creator->answer(kAccepted);
            settle();
        }
        EXPECT_EQ(uploads, c.uploads);
        EXPECT_EQ(repository->countOfEvents(), c.left);
        EXPECT_FALSE(sender->isSending());
    }
}

TEST_F(EventsBatchSenderTest, FailedBodyIsRetriedAtDoublingIntervalsWhileNewerEventsWait) {
    store(2);
    sender->sendImmediatelyNeedsLimitChecking(false);
    settle();
    // Kept so that each retry can be compared with the body that failed first.
    auto first = bodyOf(creator->started()[0].request);
    creator->answer(kServerError);
    settle();
    EXPECT_TRUE(sender->isWaitingToRepeat());
    EXPECT_FALSE(sender->isSending());

    store(5);
    sender->sendImmediatelyNeedsLimitChecking(false);  // ignored while the retry waits
    settle();
    EXPECT_EQ(creator->started().size(), 1u);

    // The wait doubles from 120 to 240; the next doubling would give 480 but is capped at 360, and
    // the fourth wait shows that it stays there.
    const std::vector<double> waits = {120, 240, 360, 360};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        clock().advance(waits[i] - 1);
        settle();
        // The first upload plus i earlier retries make i + 1 requests, so this holds only if the
        // next retry has not fired a second early.
        EXPECT_EQ(creator->started().size(), i + 1) << "before retry " << i + 1;
        clock().advance(1);
        settle();
        ASSERT_EQ(creator->started().size(), i + 2) << "retry " << i + 1;
        // Five newer events are stored by now, but the retry must repeat the failed body
        // unchanged, or the events deleted on success would not match those uploaded.
        EXPECT_EQ(bodyOf(creator->started().back().request), first);
        // The first three retries fail as well; the fourth, at i = 3, is accepted and ends the
        // series.
        creator->answer(i + 1 < waits.size() ? kServerError : kAccepted);
        settle();
    }
    settle();
    EXPECT_EQ(repository->countOfEvents(), 5) << "only the retried events are deleted";
    EXPECT_FALSE(sender->isWaitingToRepeat());
    // The success put the retry interval back to its default.
    EXPECT_EQ(sender->requestRepeater().timeIntervalToRepeat(), ConditionalTimeInterval::fixed(120));
}

TEST_F(EventsBatchSenderTest, ABodyRefusedAsTooLargeIsCollectedAgainHalvedAndASuccessRestoresTheBatchSize) {
    // Status 413 is the one failure here that changes the body; the 500 used further down leaves
    // it as it is.
    const UploadOutcome tooLarge{BaseResponseError::serverStatusCodeError(413)};
    store(250);
    sender->sendImmediatelyNeedsLimitChecking(true);
    settle();
    ASSERT_EQ(creator->started().size(), 1u);
    creator->answer(tooLarge);
    settle();
    EXPECT_TRUE(sender->isWaitingToRepeat());
    store(1);
    sender->sendIfNeeded();  // ignored while the retry waits
    settle();

    clock().advance(119);
    settle();
    EXPECT_EQ(creator->started().size(), 1u) << "the usual retry wait";
    clock().advance(1);
    settle();
    ASSERT_EQ(creator->started().size(), 2u);
    // The refused batch held 100 events, so the new collection takes 50. The body is collected
    // anew and not cut from the old one.
    auto halved = bodyOf(creator->started()[1].request);
    EXPECT_EQ(eventsIn(halved), 50u);
    // Any other failure of the smaller body retries that same body, as before.
    creator->answer(kServerError);
    settle();
    // The 413 already used up the 120-second wait, so this second failure in a row waits twice as
    // long.
    clock().advance(240);
    settle();
    ASSERT_EQ(creator->started().size(), 3u);
    EXPECT_EQ(bodyOf(creator->started()[2].request), halved);

    creator->answer(kAccepted);
    settle();
    // 250 events plus the one stored during the wait, less the 50 accepted, leaves 201. That is
    // more than a full batch, so the next upload follows without a tick.
    EXPECT_EQ(repository->countOfEvents(), 201);
    ASSERT_EQ(creator->started().size(), 4u) << "the backlog goes on at once";
    EXPECT_EQ(eventsIn(bodyOf(creator->started()[3].request)), 100u) << "at the configured size again";
}

TEST_F(EventsBatchSenderTest, ATickDuringAnUploadDoesNothingAndPlansNoFurtherTick) {
    store(1);
    sender->startPosting();
    // The tick planned by startPosting is still pending when this upload begins, so it comes due
    // while the request is unanswered.
    sender->sendImmediatelyNeedsLimitChecking(false);
    settle();
    ASSERT_EQ(creator->inFlight(), 1u);
    clock().advance(120);
    settle();
    EXPECT_EQ(creator->started().size(), 1u);
    // A tick that finds an upload open does not plan its successor. Planning is left to the
    // upload's outcome, which prevents a second chain of ticks.
    EXPECT_EQ(clock().pendingTimers(), 0u);
}

TEST_F(EventsBatchSenderTest, SendIntervalFromSettings) {
    // The new interval is set before resetTimer, which plans the tick from it.
    sender->configSetTimeInterval(30);
    store(1);
    sender->resetTimer();
    clock().advance(30);
    settle();
    ASSERT_EQ(creator->started().size(), 1u);
    creator->answer(kAccepted);
    settle();
    store(1);
    clock().advance(30);
    settle();
    EXPECT_EQ(creator->started().size(), 2u) << "each reset plans the tick after the configured interval";

    // Zero is stored as given and reported back as 0; resetTimer is what replaces it with the
    // default of 120.
    sender->configSetTimeInterval(0);
    EXPECT_EQ(sender->timeIntervalToSend(), 0);
    sender->resetTimer();
    EXPECT_EQ(sender->timeIntervalToSend(), 120);
}

TEST_F(EventsBatchSenderTest, ANewEndpointIsUsedByTheWaitingRetry) {
    store(1);
    sender->sendImmediatelyNeedsLimitChecking(false);
    settle();
    creator->answer(kServerError);
    settle();
    // The address changes after the failure and before the retry is due, so the retry has to read
    // it when it fires and not reuse the failed request's.
    sender->setRequestUrl(*URL::fromString("http://127.0.0.1:2/v2/events"));
    clock().advance(120);
    settle();
    ASSERT_EQ(creator->started().size(), 2u);
    EXPECT_EQ(creator->started()[1].request.url()->absoluteString(), "http://127.0.0.1:2/v2/events");
}

TEST_F(EventsBatchSenderTest, UploadRequestShapeAndHeaderParameters) {
    store(1);
    sender->enableAnalyticsDebugMode();
    sender->sendImmediatelyNeedsLimitChecking(false);
    settle();
    // Copied out, because started() returns a temporary and the request is used in many statements
    // below.
    const auto request = creator->started().at(0).request;
    EXPECT_EQ(request.httpMethod(), "POST");
    EXPECT_EQ(request.timeoutInterval(), 60);
    EXPECT_EQ(request.valueForHTTPHeaderField("Accept"), "application/json");
    EXPECT_EQ(request.valueForHTTPHeaderField("content-type"), "application/json");
    EXPECT_EQ(request.valueForHTTPHeaderField("install-date"), "2026-01-01T00:00:00.000Z");
    EXPECT_FALSE(request.valueForHTTPHeaderField("x-lock"));
    auto header = bodyOf(request)[0]["header"];
    EXPECT_EQ(header["app"], "demo");
    EXPECT_EQ(header["platform"], "apple");
    EXPECT_EQ(header["market"], "apple");
    EXPECT_EQ(header["v"], "2.2.1");
    EXPECT_EQ(header["debug"], true);
    EXPECT_EQ(header["device_id"], "DEVICE-1");
    EXPECT_FALSE(header.contains("advertising_id"));
    EXPECT_TRUE(header["timezone"].is_string());
    EXPECT_EQ(header["session_id"], "S");

    sender->disableAnalyticsDebugMode();
    // Changed after the sender was made and after an upload, so the parameters must be read from
    // the environment on each call and not cached.
    environment->advertisingId = "AD-1";
    auto params = sender->basicHeaderParams();
    EXPECT_FALSE(params.count("debug"));
    EXPECT_EQ(params["advertising_id"], platform::foundation::Value("AD-1"));
}

TEST_F(EventsBatchSenderTest, SessionHeader) {
    platform::foundation::Bundle::main().setInfoValue(platform::foundation::kCFBundleVersionKey, platform::foundation::Value("77"));
    sender->enableAnalyticsDebugMode();
    platform::foundation::Array segments{"vip"};
    auto header = sender->sessionHeaderWithSessionId("S9", segments, platform::foundation::Array{});
    EXPECT_EQ(header["session_id"], platform::foundation::Value("S9"));
    EXPECT_EQ(header["version"], platform::foundation::Value("77"));
    EXPECT_EQ(header["segments"], platform::foundation::Value(segments));
    EXPECT_EQ(header["debug"], platform::foundation::Value(true));
    EXPECT_EQ(header["app"], platform::foundation::Value("demo"));
    EXPECT_FALSE(header.count("experiments")) << "an empty list is left out";

    // The number 77 in place of the string "77" makes the whole header empty; it is not merely
    // sent without its version.
    platform::foundation::Bundle::main().setInfoValue(platform::foundation::kCFBundleVersionKey, platform::foundation::Value(77));
    EXPECT_TRUE(sender->sessionHeaderWithSessionId("S9").empty()) << "a version that is not a string";
    // With no info dictionary at all the version is missing, and the result is empty in the same
    // way.
    platform::foundation::Bundle::main().setInfoDictionary(std::nullopt);
    EXPECT_TRUE(sender->sessionHeaderWithSessionId("S9").empty());
}

TEST_F(EventsBatchSenderTest, ReportsSenderLocksItsRequestsAndDeletesReports) {
    auto reportsCollector = std::make_shared<ovtest::StoredReportsCollector>(SenderDataStorage::of(repository), dispatcher);
    auto reports = EventsBatchSender::make(*URL::fromString("http://127.0.0.1:1/reports"), "demo", "apple",
                                           reportsCollector, creator, nullptr, false, dispatcher);
    // One report and one event share the repository, so a sender that touched the wrong kind would
    // show in the counts at the end.
    repository->addRequestInfoWith({{"url", "https://example.invalid/a"}});
    store(1);
    EXPECT_EQ(reports->numberOfPendingItems(), 1) << "reports, not events, are counted";
    reports->sendImmediatelyNeedsLimitChecking(false);
    settle();
    const auto started = creator->started().at(0);
    // The x-lock header is present here and absent from the events sender's request, while
    // waitWhileSending is the other way round.
    EXPECT_EQ(started.request.valueForHTTPHeaderField("x-lock"), "true");
    EXPECT_FALSE(started.waitWhileSending);
    creator->answer(kAccepted);
    settle();
    EXPECT_EQ(repository->countOfRequestInfos(), 0);
    // The accepted upload deletes the report and leaves the stored event alone.
    EXPECT_EQ(repository->countOfEvents(), 1);
}
