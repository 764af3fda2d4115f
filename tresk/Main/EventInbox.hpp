#pragma once
// Event calls waiting for the analytics queue, handed over in batches: a call joins the batch
// whose drain task is still the last work submitted to the queue (and which is not full), or
// opens a new batch with a drain task of its own. So a batch runs as one task, and events keep
// their place among the queue's other work (a session change between two calls is seen between
// them).
//
// Threads: `post` on any thread; `take` and `giveBack` inside the drain task, on the queue.
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ShortLock.hpp"
#include "tresk/Main/LoggedEvent.hpp"

namespace tresk {

class EventInbox {
public:
    /// Adds the event. When it opens a batch, `queue()` gives the queue and `submitDrain(queue)`
    /// (called under the inbox's lock) submits the task that takes the batch and returns its
    /// submission number.
    template <typename QueueLookup, typename SubmitDrain>
    void post(LoggedEvent&& event, QueueLookup&& queue, SubmitDrain&& submitDrain) {
        std::lock_guard lock(mutex_);
        if (!batches_.empty()) {
            Batch& last = batches_.back();
            if (last.queue->submissions() == last.submission && last.events.size() < kMostPerBatch) {
                last.events.push_back(std::move(event));
                return;
            }
        }
        Batch& batch = batches_.emplace_back();
        batch.events = std::move(spare_);
        batch.events.reserve(kFirstCapacity);
        batch.events.push_back(std::move(event));
        batch.queue = queue();
        batch.submission = submitDrain(batch.queue);
    }
    /// The oldest batch, for the drain task that was submitted for it.
    std::vector<LoggedEvent> take();
    /// A taken batch once its events are handled: its block serves a later batch, so the
    /// queue frees nothing that the callers' threads allocated.
    void giveBack(std::vector<LoggedEvent>&& events);

private:
    static constexpr std::size_t kFirstCapacity = 16;
    // A full batch gets a drain task of its own after it: a caller far ahead of the queue then
    // never waits while a long batch is moved to a larger block under the lock.
    static constexpr std::size_t kMostPerBatch = 256;
    struct Batch {
        std::vector<LoggedEvent> events;
        platform::dispatch::QueueRef queue;
        std::uint64_t submission = 0;
    };
    platform::dispatch::ShortLock mutex_;
    std::deque<Batch> batches_;
    std::vector<LoggedEvent> spare_;
};

}  // namespace tresk
