#pragma once
// Event calls waiting for the analytics queue, handed over in batches. A call joins the last
// batch while that batch's drain task is still the last work submitted to the queue (and the
// batch is not full); otherwise it opens a new batch with a drain task of its own. So events
// keep their place among the queue's other work: a session change submitted between two calls
// is seen between them.
//
// A drain task takes its batch's events as they come: while nothing else was submitted to the
// queue, calls go on joining the batch it is draining, and it watches for them for a moment
// before it ends. A host logging a stream of events then hands them over with no queue
// submission and no wake-up of the queue's thread.
//
// A batch's block of event records is reused, records and all: a call writes its event into a
// record that keeps the room of the one before it (its name, its payload's bytes). So a call
// allocates nothing and touches no memory the process has not used yet, and the queue frees
// nothing that the callers' threads allocated (a moved-in dictionary aside).
//
// Threads: `post` on any thread; `drain` inside the drain task, on the queue.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/dispatch/ShortLock.hpp"
#include "tresk/Main/LoggedEvent.hpp"

namespace tresk {

class EventInbox {
public:
    /// Adds an event: `fill(record)`, called under the inbox's lock, writes it into a record
    /// that may hold an earlier event's room (it sets every field). When the event opens a
    /// batch, `queue()` gives the queue and `submitDrain(queue, batch)` (also under the lock)
    /// submits the task that calls `drain(batch, ...)` and returns its submission number.
    template <typename Fill, typename QueueLookup, typename SubmitDrain>
    void post(Fill&& fill, QueueLookup&& queue, SubmitDrain&& submitDrain) {
        std::lock_guard lock(mutex_);
        Batch* batch = nullptr;
        if (!batches_.empty()) {
            Batch& last = batches_.back();
            if (last.queue->submissions() == last.submission && last.count < kMostPerBatch) batch = &last;
        }
        const bool opened = batch == nullptr;
        if (opened) {
            batch = &batches_.emplace_back();
            batch->number = ++openedBatches_;
            batch->events = spareLocked();
        }
        fill(batch->count < batch->events.size() ? batch->events[batch->count] : batch->events.emplace_back());
        ++batch->count;
        if (opened) {
            batch->queue = queue();
            batch->submission = submitDrain(batch->queue, batch->number);
        }
        posted_.fetch_add(1, std::memory_order_release);
    }

    /// The drain task's work: hands the batch's events to `store`, a run at a time, until the
    /// batch is empty and can no longer grow. `store` may move fields out of the records.
    void drain(std::uint64_t batch, const std::function<void(std::span<LoggedEvent>)>& store);

private:
    // A full batch gets a drain task of its own after it. Each block has room for a full batch
    // from the start: a call never moves a batch to a larger block.
    static constexpr std::size_t kMostPerBatch = 256;
    // Blocks kept for later batches. While the queue is busy with other work, calls open many
    // small batches (each of the queue's own submissions starts one), a few dozen at times; an
    // idle inbox keeps a few blocks only.
    static constexpr std::size_t kMostSpares = 16;
    static constexpr std::size_t kSparesWhenIdle = 4;
    // A record keeps up to this much room for the next payload; a larger one is let go.
    static constexpr std::size_t kKeptPayloadBytes = 1024;
    struct Batch {
        std::vector<LoggedEvent> events;  // records; the first `count` hold this batch's events
        std::size_t count = 0;
        std::uint64_t number = 0;  // its drain task's
        platform::dispatch::QueueRef queue;
        std::uint64_t submission = 0;
    };
    /// The open batch of that number (almost always the oldest).
    std::deque<Batch>::iterator batchLocked(std::uint64_t number);
    std::vector<LoggedEvent> spareLocked();
    void keepLocked(std::vector<LoggedEvent>& block);
    /// Empties a stored event's record and keeps its room.
    static void recycle(LoggedEvent& record);

    platform::dispatch::ShortLock mutex_;
    std::deque<Batch> batches_;
    std::vector<std::vector<LoggedEvent>> spares_;
    std::uint64_t openedBatches_ = 0;
    // Calls posted so far, read by a drain task watching for more without the lock.
    std::atomic<std::uint64_t> posted_{0};
};

}  // namespace tresk
