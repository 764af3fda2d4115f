#pragma once
// A counting semaphore with timed waits on real time.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace platform::dispatch {

class DispatchSemaphore {
public:
    explicit DispatchSemaphore(long value = 0) : value_(value) {}

    void signal() {
        // Notify under the lock: a waiter may destroy the semaphore as soon as it wakes.
        std::lock_guard lock(mutex_);
        ++value_;
        cv_.notify_one();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return value_ > 0; });
        --value_;
    }
    /// False when the timeout passed first.
    bool wait(double timeoutSeconds) {
        std::unique_lock lock(mutex_);
        if (!cv_.wait_for(lock, std::chrono::duration<double>(timeoutSeconds), [&] { return value_ > 0; })) return false;
        --value_;
        return true;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    long value_;
};

}  // namespace platform::dispatch
