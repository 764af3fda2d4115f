#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "tresk/Main/EventInbox.hpp"

namespace {

using platform::dispatch::DispatchQueue;
using platform::dispatch::DispatchSemaphore;
using platform::dispatch::QueueRef;
using platform::foundation::Data;
using platform::foundation::Dictionary;
using platform::foundation::Value;
using tresk::EventInbox;
using tresk::LoggedEvent;

/// An inbox in front of a serial queue of its own; what the queue sees, in order: each stored
/// event by name and what it carried, and the other work by its label.
struct InboxOnQueue {
    QueueRef queue = DispatchQueue::make("inbox-test");
    QueueRef lookup = queue;  // the queue a new batch goes to
    bool labelled = false;    // whether each stored event is noted with the queue that stored it
    EventInbox inbox;
    std::mutex mutex;
    std::vector<std::string> seen;
    std::function<void(const LoggedEvent&)> onStore;  // runs on the queue, before the event is noted

    // With `holdTheFirstStore`, the first event stored signals `inStore` and waits for `goOn`.
    DispatchSemaphore inStore, goOn;

    ~InboxOnQueue() { queue->sync([] {}); }

    void holdTheFirstStore() {
        onStore = [this, first = std::make_shared<std::atomic<bool>>(true)](const LoggedEvent&) {
            if (!first->exchange(false)) return;
            inStore.signal();
            goOn.wait();
        };
    }

    void note(std::string entry) {
        std::lock_guard lock(mutex);
        seen.push_back(std::move(entry));
    }
    std::vector<std::string> noted() {
        std::lock_guard lock(mutex);
        return seen;
    }

    template <typename Fill>
    void post(Fill&& fill) {
        inbox.post(fill, [this] { return lookup; },
                   [this](const QueueRef& q, std::uint64_t batch) {
                       return q->submit([this, batch] {
                           inbox.drain(batch, [this](std::span<LoggedEvent> events) {
                               for (auto& event : events) {
                                   if (onStore) onStore(event);
                                   note(describe(event) + (labelled ? " @" + DispatchQueue::current()->label() : ""));
                                   event.name = "moved out";  // as the store does with the name
                               }
                           });
                       });
                   });
    }
    void postWritten(const std::string& name, const std::string& text) {
        post([&](LoggedEvent& record) {
            record.name = name;
            auto& payload = record.payloadToWrite();
            payload.written = true;
            payload.bytes.assign(text.begin(), text.end());
        });
    }
    void postUnwritten(const std::string& name, const std::string& error) {
        post([&](LoggedEvent& record) {
            record.name = name;
            auto& payload = record.payloadToWrite();
            payload.written = false;
            payload.error = error;
        });
    }
    void postDictionary(const std::string& name, Dictionary data) {
        post([&](LoggedEvent& record) {
            record.name = name;
            record.data = std::move(data);
        });
    }
    void submitOther(const std::string& label) {
        queue->async([this, label] { note(label); });
    }

    static std::string describe(const LoggedEvent& event) {
        if (auto* payload = std::get_if<LoggedEvent::Payload>(&event.data)) {
            if (!payload->written) return event.name + " !" + payload->error + (payload->bytes.empty() ? "" : " +bytes");
            return event.name + " " + std::string(payload->bytes.begin(), payload->bytes.end()) +
                   (payload->error.empty() ? "" : " +error");
        }
        return event.name + " {" + std::to_string(std::get<Dictionary>(event.data).size()) + " keys}";
    }
};

// Work submitted between two calls runs between their events, also while the first call's
// batch is being drained and could still take calls.
TEST(EventInboxTest, EventsKeepTheirPlaceAmongTheQueuesOtherWork) {
    InboxOnQueue box;
    box.holdTheFirstStore();
    box.postWritten("a", "1");
    box.inStore.wait();  // "a" is being stored; its drain task may still take calls
    box.postWritten("b", "2");
    box.submitOther("session change");
    box.postWritten("c", "3");
    box.goOn.signal();
    box.queue->sync([] {});
    EXPECT_EQ(box.noted(), (std::vector<std::string>{"a 1", "b 2", "session change", "c 3"}));
}

// When the queue is replaced while a batch is being drained on the old one, each batch is
// still drained by its own task, on its own queue, once.
TEST(EventInboxTest, BatchesOnAReplacedQueueAreEachDrainedByTheirOwnTask) {
    InboxOnQueue box;
    box.labelled = true;
    auto second = DispatchQueue::make("inbox-test-2");
    box.holdTheFirstStore();
    box.postWritten("a", "1");
    box.inStore.wait();
    box.lookup = second;
    box.submitOther("other");   // the first batch can take no more calls
    box.postWritten("b", "2");  // so this one opens a batch on the second queue
    second->sync([] {});
    box.goOn.signal();
    box.queue->sync([] {});
    EXPECT_EQ(box.noted(), (std::vector<std::string>{"b 2 @inbox-test-2", "a 1 @inbox-test", "other"}));
}

// A record keeps the room of the event before it, but nothing else of it: each kind of call
// after each other kind reaches the queue exactly as it was posted.
TEST(EventInboxTest, AReusedRecordCarriesNothingOfTheEventBefore) {
    InboxOnQueue box;
    const std::string large(10000, 'x');  // more room than a record keeps
    for (int round = 0; round < 3; ++round) {  // later rounds reuse the first round's records
        box.postWritten("w", "{\"k\":1}");
        box.postUnwritten("u", "not finite");
        box.postWritten("w", "{}");
        box.postDictionary("d", Dictionary{{"a", Value(1)}, {"b", Value(2)}});
        box.postWritten("big", large);
        box.postWritten("w", "{\"k\":2}");
        box.queue->sync([] {});
    }
    std::vector<std::string> round{"w {\"k\":1}", "u !not finite", "w {}", "d {2 keys}", "big " + large, "w {\"k\":2}"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), round.begin(), round.end());
    EXPECT_EQ(box.noted(), expected);
}

// Callers on several threads, with other work submitted among their calls and a `sync` that a
// stream of calls must not hold off: every event arrives once, each thread's in its order.
TEST(EventInboxTest, CallsFromManyThreadsArriveOnceInEachThreadsOrder) {
    InboxOnQueue box;
    constexpr int kThreads = 4;
    constexpr int kEach = 3000;
    std::atomic<bool> posting{true};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                box.postWritten(std::to_string(t), std::to_string(i));
                if (i % 500 == 499) box.submitOther("other");
            }
        });
    }
    // A stream of calls keeps joining a running drain; a sync still gets its turn.
    std::thread syncer([&] {
        while (posting) box.queue->sync([] {});
    });
    for (auto& thread : threads) thread.join();
    posting = false;
    syncer.join();
    box.queue->sync([] {});

    std::vector<int> next(kThreads, 0);
    int others = 0;
    for (const auto& entry : box.noted()) {
        if (entry == "other") {
            ++others;
            continue;
        }
        const auto space = entry.find(' ');
        const int thread = std::stoi(entry.substr(0, space));
        ASSERT_EQ(std::stoi(entry.substr(space + 1)), next[thread]) << "thread " << thread;
        ++next[thread];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kEach));
    EXPECT_EQ(others, kThreads * kEach / 500);
}

}  // namespace
