#pragma once
// Collects what arrives on other threads and lets the test wait for a count of it.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace ovtest {

template <typename T>
class Inbox {
public:
    Inbox() = default;
    /// Waits for a `put` still inside the lock, and orders the last one before the end.
    ~Inbox() { std::lock_guard lock(mutex_); }
    // Notifies under the lock, so a waiter that returns and destroys the inbox never races
    // the notifying thread.
    void put(T value) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(value));
        changed_.notify_all();
    }
    std::vector<T> waitFor(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return items_.size() >= count; });
        return items_;
    }
    std::vector<T> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<T> items_;
};

}  // namespace ovtest
