#pragma once
// The platform's asynchronous tasks, shaped for C++ without a thread per task: a task's body
// runs on the global queue, starts asynchronous steps (a stream's next element, a product
// look-up) and returns; each step continues in a callback. Cancelling sets the task's token,
// runs its cancellation handlers and never waits for the task. A task may cancel or drop its
// own handle from inside its body or a continuation.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace platform::store {

class CancellationToken {
public:
    bool isCancelled() const;
    /// Sets the token and runs the handlers registered so far, once, outside the token's lock.
    void cancel();
    /// Registers `handler` for cancellation; when the token is already cancelled it runs at once.
    /// Returns an id for `removeHandler`, 0 when it ran at once.
    std::uint64_t onCancel(std::function<void()> handler);
    void removeHandler(std::uint64_t id);

private:
    mutable std::mutex mutex_;
    bool cancelled_ = false;
    std::uint64_t nextId_ = 1;
    std::map<std::uint64_t, std::function<void()>> handlers_;
};
using CancellationTokenRef = std::shared_ptr<CancellationToken>;

class Task {
public:
    /// An empty handle.
    Task() = default;

    /// Runs `body` on the global queue, detached from the caller, with the task's token.
    static Task detached(std::function<void(const CancellationTokenRef&)> body);

    void cancel() const;
    bool isCancelled() const;
    bool isEmpty() const { return !token_; }
    const CancellationTokenRef& token() const { return token_; }

    bool operator==(const Task& other) const { return token_ == other.token_; }

private:
    explicit Task(CancellationTokenRef token) : token_(std::move(token)) {}
    CancellationTokenRef token_;
};

/// The error a cancelled asynchronous call ends with.
inline constexpr const char* kCancellationErrorDomain = "CancellationError";

}  // namespace platform::store
