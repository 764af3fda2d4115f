#include "tresk/Main/EventInbox.hpp"

#include <chrono>
#include <utility>

#include "platform/dispatch/SpinWait.hpp"

namespace tresk {
namespace {

// How long a drain task with nothing left watches for the next call before it ends. Any other
// work submitted to the queue ends the watch at once.
constexpr auto kWatchForMore = std::chrono::microseconds(20);

}  // namespace

std::deque<EventInbox::Batch>::iterator EventInbox::batchLocked(std::uint64_t number) {
    // Batches are drained in the order they were opened on one queue; only when the queue was
    // replaced meanwhile can an earlier one still be open.
    auto it = batches_.begin();
    while (it->number != number) ++it;
    return it;
}

std::vector<LoggedEvent> EventInbox::spareLocked() {
    std::vector<LoggedEvent> block;
    if (spares_.empty()) {
        block.reserve(kMostPerBatch);
    } else {
        block = std::move(spares_.back());
        spares_.pop_back();
    }
    return block;
}

void EventInbox::keepLocked(std::vector<LoggedEvent>& block) {
    if (spares_.size() < kMostSpares && block.capacity() >= kMostPerBatch) spares_.push_back(std::move(block));
}

void EventInbox::recycle(LoggedEvent& record) {
    record.name.clear();
    auto* payload = std::get_if<LoggedEvent::Payload>(&record.data);
    if (!payload) {
        record.data.emplace<LoggedEvent::Payload>();  // frees the moved-in dictionary
        return;
    }
    if (payload->bytes.capacity() > kKeptPayloadBytes) platform::foundation::Data().swap(payload->bytes);
    payload->bytes.clear();
    payload->error.clear();
}

void EventInbox::drain(std::uint64_t number, const std::function<void(std::span<LoggedEvent>)>& store) {
    std::vector<LoggedEvent> events;
    std::size_t count = 0;
    std::vector<LoggedEvent> dropped;
    std::vector<std::vector<LoggedEvent>> idleSpares;
    bool watched = false;
    for (;;) {
        const platform::dispatch::DispatchQueue* queue = nullptr;
        std::uint64_t submission = 0;
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(mutex_);
            const auto it = batchLocked(number);
            Batch& batch = *it;
            if (batch.count > 0) {
                if (events.capacity() < kMostPerBatch) events = spareLocked();
                events.swap(batch.events);
                count = std::exchange(batch.count, 0);
                watched = false;
            } else if (watched || &batch != &batches_.back() || batch.queue->submissions() != batch.submission) {
                // Blocks beyond the spares are freed after the lock, with the locals.
                keepLocked(events);
                keepLocked(batch.events);
                dropped = std::move(batch.events);
                batches_.erase(it);
                if (watched && batches_.empty()) {
                    // No call came while this task watched: the host is not logging now.
                    while (spares_.size() > kSparesWhenIdle) {
                        idleSpares.push_back(std::move(spares_.back()));
                        spares_.pop_back();
                    }
                }
                return;
            } else {
                // Calls may still join this batch: watch for one before ending.
                queue = batch.queue.get();
                submission = batch.submission;
                seen = posted_.load(std::memory_order_acquire);
            }
        }
        if (queue) {
            platform::dispatch::spinUntil(kWatchForMore, [&] {
                return posted_.load(std::memory_order_acquire) != seen || queue->submissions() != submission;
            });
            watched = true;
            continue;
        }
        store(std::span(events.data(), count));
        for (std::size_t i = 0; i < count; ++i) recycle(events[i]);
    }
}

}  // namespace tresk
