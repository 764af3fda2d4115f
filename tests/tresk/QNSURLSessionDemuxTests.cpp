/*
 * Runs the session demultiplexer against a local collector: tasks share one URL session, yet each
 * task's callbacks must reach its own delegate, one at a time and in order, on a queue settled
 * when the task was made. A test makes a task with dataTask from a chosen queue or thread, looks
 * at its record through taskInfoForTask, resumes it, waits for the delegate's semaphore and drains
 * the client queue before it reads what was noted. The record must be looked up before the resume,
 * since it goes away when the task completes.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/network/HTTPURLResponse.hpp"
#include "support/Collector.hpp"
#include "support/PlatformFixture.hpp"
#include "tresk/Main/HttpReporter/QNSURLSessionDemux.hpp"

namespace {

using namespace platform::network;
using platform::dispatch::DispatchQueue;
using platform::dispatch::DispatchSemaphore;
using platform::dispatch::QueueRef;
using ovtest::Collector;
using tresk::QNSURLSessionDemux;

// Notes each callback with whether it ran on the expected queue with the demultiplexer's session.
class ClientDelegate : public URLSessionDelegate {
public:
    // The session is kept so that note can compare addresses: the callbacks must be given the
    // shared session itself.
    ClientDelegate(QueueRef queue, std::shared_ptr<URLSession> session) : queue_(std::move(queue)), session_(std::move(session)) {}

    void urlSessionDidReceiveResponse(URLSession& s, URLSessionTask&, const URLResponseRef&) override { note(s, "response"); }
    void urlSessionDidReceiveData(URLSession& s, URLSessionTask&, const platform::foundation::Data&) override {
        // A body may come in several pieces. A run of them is noted once, so the expected list
        // doesn't depend on how the bytes were split, while data after another event would still
        // show as a second entry.
        if (events.empty() || events.back() != "data") note(s, "data");
    }
    void urlSessionDidFinishCollecting(URLSession& s, URLSessionTask&, const URLSessionTaskMetrics&) override {
        note(s, "metrics");
    }
    void urlSessionDidCompleteWithError(URLSession& s, URLSessionTask&, const std::optional<platform::foundation::Error>&) override {
        note(s, "complete");
        // Signalled after the note, so whoever waits finds "complete" already in the list.
        done.signal();
    }

    std::vector<std::string> events;  // touched on the client queue only
    bool everyCallbackInPlace = true;
    DispatchSemaphore done;

private:
    void note(URLSession& s, const std::string& what) {
        // Once false it stays false, so one misplaced callback is enough to fail the test at the
        // end.
        everyCallbackInPlace = everyCallbackInPlace && queue_->isCurrent() && &s == session_.get();
        events.push_back(what);
    }
    QueueRef queue_;
    std::shared_ptr<URLSession> session_;
};

// Runs `block` as work of `queue` and waits for it.
void onQueue(const QueueRef& queue, const std::function<void()>& block) {
    // Never call this from work of the same serial queue: the wait would block the very queue that
    // has to run the block. The captures by reference hold because the function doesn't return
    // before the block has run.
    DispatchSemaphore ran;
    queue->async([&] {
        block();
        ran.signal();
    });
    ran.wait();
}

class DemuxTest : public ovtest::PlatformFixture {
protected:
    void SetUp() override {
        // The base set-up comes first. A failed assertion in here keeps the test body from
        // running, so the tests can use the collector without checking it.
        PlatformFixture::SetUp();
        std::string why;
        collector = Collector::start({}, &why);
        ASSERT_TRUE(collector) << why;
        demux = QNSURLSessionDemux::make();
    }
    std::unique_ptr<Collector> collector;
    std::shared_ptr<QNSURLSessionDemux> demux;
};

TEST_F(DemuxTest, TasksFromTwoQueuesGetTheirCallbacksOnTheirOwnQueueInOrder) {
    Collector::Answer big;
    // A large body, so that data can arrive in more than one piece.
    big.body = std::string(200000, 'b');
    ASSERT_TRUE(collector->setDefault("/a", big));
    QueueRef queues[] = {DispatchQueue::make("client A"), DispatchQueue::make("client B")};
    std::shared_ptr<ClientDelegate> delegates[2];
    std::shared_ptr<URLSessionDataTask> tasks[2];
    // Both tasks are made at the same moment on a fresh demultiplexer: one session serves both.
    std::thread makers[2];
    for (int i = 0; i < 2; ++i) {
        makers[i] = std::thread([&, i] {
            // dataTask takes the queue it is called on as the one for the callbacks, so it has to
            // run as work of the client's queue and not directly on the maker thread.
            onQueue(queues[i], [&, i] {
                delegates[i] = std::make_shared<ClientDelegate>(queues[i], demux->session());
                tasks[i] = demux->dataTask(URLRequest(collector->url("/a")), delegates[i]);
            });
        });
    }
    // Each maker returns only after its queue has run the block, so delegates and tasks are filled
    // in from here on.
    for (auto& t : makers) t.join();
    EXPECT_EQ(tasks[0]->session(), tasks[1]->session());
    EXPECT_EQ(demux->session()->sessionDescription(), "QNSURLSessionDemux");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tasks[i]->state(), URLSessionTask::State::suspended) << "the caller resumes";
        auto info = demux->taskInfoForTask(*tasks[i]);
        ASSERT_TRUE(info);
        EXPECT_EQ(info->thread(), queues[i]);
        EXPECT_EQ(info->modes(), std::vector<platform::dispatch::RunLoopMode>{platform::dispatch::NSDefaultRunLoopMode});
    }
    // Resumed only now: had a task completed earlier, the record checked above could already be
    // gone.
    for (auto& task : tasks) task->resume();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(delegates[i]->done.wait(20.0));
        // The semaphore is signalled from inside the last callback. Draining lets that callback
        // return before its list is read on this thread.
        drain(queues[i]);
        EXPECT_EQ(delegates[i]->events, (std::vector<std::string>{"response", "data", "metrics", "complete"}));
        EXPECT_TRUE(delegates[i]->everyCallbackInPlace);
        EXPECT_FALSE(demux->taskInfoForTask(*tasks[i])) << "the record leaves before the completion is delivered";
    }
}

// Notes the order of a task's callbacks, the bytes in the order they came, and whether two
// callbacks ever ran at the same time.
class OverlapDelegate : public URLSessionDelegate {
public:
    void urlSessionDidReceiveResponse(URLSession&, URLSessionTask&, const URLResponseRef&) override { note("response"); }
    void urlSessionDidReceiveData(URLSession&, URLSessionTask&, const platform::foundation::Data& data) override {
        Inside inside(*this);
        std::this_thread::yield();  // widens the window another callback could overlap in
        body.insert(body.end(), data.begin(), data.end());
        // Adds to the list directly instead of through note: this callback already holds an
        // Inside, and a second one would find the count at 1 and report an overlap with itself.
        if (events.empty() || events.back() != "data") events.push_back("data");
    }
    void urlSessionDidFinishCollecting(URLSession&, URLSessionTask&, const URLSessionTaskMetrics&) override { note("metrics"); }
    void urlSessionDidCompleteWithError(URLSession&, URLSessionTask&, const std::optional<platform::foundation::Error>&) override {
        note("complete");
        done.signal();
    }

    // Written by the callbacks; read once `done` is signalled and the client queue drained.
    std::vector<std::string> events;
    std::string body;
    std::atomic<bool> overlapped{false};
    DispatchSemaphore done;

private:
    // Counts the callbacks now running for as long as it lives. fetch_add returns the value before
    // the addition: 0 for a callback on its own, 1 when another is still inside, which sets the
    // flag for good.
    struct Inside {
        explicit Inside(OverlapDelegate& d) : delegate(d) {
            if (delegate.running.fetch_add(1) != 0) delegate.overlapped = true;
        }
        ~Inside() { delegate.running.fetch_sub(1); }
        OverlapDelegate& delegate;
    };
    void note(const std::string& what) {
        Inside inside(*this);
        events.push_back(what);
    }
    std::atomic<int> running{0};
};

TEST_F(DemuxTest, ATaskMadeOnTheConcurrentQueueOrOnNoQueueGetsASerialQueueOfItsOwn) {
    std::string text;
    // The letters repeat every 23 bytes, so pieces in the wrong order show up: two neighbouring
    // pieces of 4096 bytes differ, as 4096 leaves a remainder of 2 when divided by 23.
    for (int i = 0; i < 400000; ++i) text += static_cast<char>('a' + i % 23);
    Collector::Answer big;
    big.body = text;
    ASSERT_TRUE(collector->setDefault("/big", big));
    struct Case {
        const char* name;
        bool onGlobal;
    };
    for (const Case& c : {Case{"made on the concurrent queue", true}, Case{"made on a thread of no queue", false}}) {
        SCOPED_TRACE(c.name);
        auto delegate = std::make_shared<OverlapDelegate>();
        std::shared_ptr<URLSessionDataTask> task;
        auto make = [&] { task = demux->dataTask(URLRequest(collector->url("/big")), delegate); };
        // Both ways wait until the task has been made, so it can be used right after.
        if (c.onGlobal) onQueue(DispatchQueue::global(), make);
        else std::thread(make).join();
        auto info = demux->taskInfoForTask(*task);
        ASSERT_TRUE(info);
        // Kept now because the record is gone after completion, and the drain below needs the
        // queue.
        QueueRef queue = info->thread();
        ASSERT_TRUE(queue);
        EXPECT_NE(queue, DispatchQueue::global()) << "the concurrent queue would overlap the callbacks";
        task->resume();
        ASSERT_TRUE(delegate->done.wait(30.0));
        drain(queue);
        EXPECT_FALSE(delegate->overlapped.load()) << "two callbacks of one task ran at once";
        EXPECT_EQ(delegate->events, (std::vector<std::string>{"response", "data", "metrics", "complete"}));
        // Compared as a plain truth value, so a failure doesn't print 400000 characters twice.
        EXPECT_TRUE(delegate->body == text) << "the bytes arrived out of order";
    }
}

TEST_F(DemuxTest, ADelegateThatWentAwayGetsTheDefaultAnswers) {
    ASSERT_TRUE(collector->script("/start", {[] {
        Collector::Answer a;
        a.status = 302;
        a.headers = {{"Location", "/private"}};
        return a;
    }()}));
    // A challenge nobody answers: with default handling and no credentials, the 401 is the final
    // response.
    Collector::Answer denied;
    denied.status = 401;
    denied.headers = {{"WWW-Authenticate", "Basic realm=\"r\""}};
    denied.body = "denied";
    ASSERT_TRUE(collector->script("/private", {denied}));

    auto queue = DispatchQueue::make("client");
    std::shared_ptr<URLSessionDataTask> task;
    onQueue(queue, [&] {
        // This local is the delegate's only owner, so the demultiplexer must not keep it alive.
        // When the block ends, each later question to the delegate needs a default answer.
        auto delegate = std::make_shared<ClientDelegate>(queue, demux->session());
        task = demux->dataTask(URLRequest(collector->url("/start")), delegate, {"custom-mode"});
        // Modes given to dataTask take the place of the default mode.
        EXPECT_EQ(demux->taskInfoForTask(*task)->modes(), std::vector<platform::dispatch::RunLoopMode>{"custom-mode"});
    });  // the delegate is gone before the task runs
    task->resume();
    // The redirect is followed, the challenge gets default handling, the response is allowed.
    ASSERT_TRUE(waitUntil([&] { return task->state() == URLSessionTask::State::completed; }));
    // A 401 is an ordinary response with a status code, not an error of the task.
    EXPECT_FALSE(task->error());
    EXPECT_EQ(HTTPURLResponse::cast(task->response())->statusCode(), 401);
    // One request for /start and one for /private; the challenge causes no retry.
    EXPECT_EQ(collector->received().size(), 2u);
    // Polled, since the record may leave a little after the state turns to completed.
    ASSERT_TRUE(waitUntil([&] { return !demux->taskInfoForTask(*task); }));
}

TEST_F(DemuxTest, AnInvalidatedRecordDropsItsBlocks) {
    auto queue = DispatchQueue::make("client");
    std::shared_ptr<tresk::QNSURLSessionDemuxTaskInfo> info;
    onQueue(queue, [&] {
        // The task is never resumed, so no answer is set up on the collector: only its record is
        // of interest here.
        auto task = demux->dataTask(URLRequest(collector->url("/x")), std::weak_ptr<URLSessionDelegate>());
        info = demux->taskInfoForTask(*task);
    });
    std::atomic<int> ran{0};
    info->performBlock([&] { ++ran; });
    // The first block must have run before the record is invalidated, otherwise the final count
    // would depend on timing.
    drain(queue);
    info->invalidate();
    // Dropped, not run somewhere else, so the count stays at 1.
    info->performBlock([&] { ++ran; });
    drain(queue);
    EXPECT_EQ(ran.load(), 1);
    // Invalidating also lets go of the queue, so a record someone still holds doesn't keep it
    // alive.
    EXPECT_FALSE(info->thread());
    EXPECT_FALSE(info->delegate());
}

}  // namespace
