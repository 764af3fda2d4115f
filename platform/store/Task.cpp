/*
 * Runs a body on the global queue and shares one token between it and its handle; cancelling is
 * cooperative, so the body must consult that token to stop.
 */
#include "platform/store/Task.hpp"

#include <vector>

#include "platform/dispatch/DispatchQueue.hpp"

namespace platform::store {

bool CancellationToken::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void CancellationToken::cancel() {
    std::map<std::uint64_t, std::function<void()>> handlers;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        // Swapped out so that a handler can call back into this token without deadlocking.
        handlers.swap(handlers_);
    }
    for (auto& [id, handler] : handlers) handler();
}

std::uint64_t CancellationToken::onCancel(std::function<void()> handler) {
    {
        std::lock_guard lock(mutex_);
        // Test and insertion share one lock, so a concurrent cancel cannot slip between them and
        // miss the handler.
        if (!cancelled_) {
            std::uint64_t id = nextId_++;
            handlers_.emplace(id, std::move(handler));
            return id;
        }
    }
    handler();
    return 0;
}

// A handler that `cancel` has already taken may still run afterwards.
void CancellationToken::removeHandler(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    handlers_.erase(id);
}

Task Task::detached(std::function<void(const CancellationTokenRef&)> body) {
    auto token = std::make_shared<CancellationToken>();
    dispatch::DispatchQueue::global()->async([token, body = std::move(body)] { body(token); });
    return Task(token);
}

void Task::cancel() const {
    if (token_) token_->cancel();
}

bool Task::isCancelled() const { return token_ && token_->isCancelled(); }

}  // namespace platform::store
