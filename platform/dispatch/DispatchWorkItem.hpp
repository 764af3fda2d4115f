#pragma once
// A block of work that can be cancelled until it starts.
#include <atomic>
#include <functional>
#include <memory>

namespace platform::dispatch {

class DispatchWorkItem {
public:
    explicit DispatchWorkItem(std::function<void()> block) : block_(std::move(block)) {}

    /// Runs the block unless the item was cancelled.
    void perform() {
        if (!cancelled_.load(std::memory_order_acquire) && block_) block_();
    }
    /// After this the block never starts; one already running finishes.
    void cancel() { cancelled_.store(true, std::memory_order_release); }
    bool isCancelled() const { return cancelled_.load(std::memory_order_acquire); }

private:
    std::function<void()> block_;
    std::atomic<bool> cancelled_{false};
};

using WorkItemRef = std::shared_ptr<DispatchWorkItem>;

inline WorkItemRef makeWorkItem(std::function<void()> block) {
    return std::make_shared<DispatchWorkItem>(std::move(block));
}

}  // namespace platform::dispatch
