#pragma once
// Dispatch queues: labelled serial queues, each on a thread of its own; the main queue, served
// by whichever thread runs the main loop; and one global concurrent queue backed by a pool.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

#include "platform/dispatch/DispatchWorkItem.hpp"

namespace platform::dispatch {

class DispatchQueue;
using QueueRef = std::shared_ptr<DispatchQueue>;

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    struct State;

    /// A new serial queue.
    static QueueRef make(std::string label);
    /// The queue of the main thread.
    static QueueRef main();
    /// The shared concurrent queue.
    static QueueRef global();

    ~DispatchQueue();
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const;
    bool isMain() const;
    /// True for the global queue: its blocks may run at the same time, in any order.
    bool isConcurrent() const;

    void async(std::function<void()> block);
    void async(WorkItemRef item);
    /// `async` that returns the work's submission number (what `submissions()` reads right after
    /// it, unless more was submitted since); 0 when the work was dropped.
    std::uint64_t submit(std::function<void()> block);
    /// Runs the block on the queue and waits for it; on the queue's own thread it runs in place.
    /// On a serial queue the block runs on the caller's thread once the queue is free, holding
    /// the queue (its work waits, `isCurrent()` is true); the main queue runs it on the main thread,
    /// and in place when the main thread itself calls while no main loop runs. A call from another
    /// thread while no thread serves the main queue writes one line to standard error after a
    /// second, naming `MainLoop::run()`, and goes on waiting.
    void sync(const std::function<void()>& block);
    template <typename F>
    auto syncResult(F&& f) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if constexpr (std::is_void_v<R>) {
            sync(std::function<void()>(std::forward<F>(f)));
        } else {
            std::optional<R> result;
            sync([&] { result.emplace(f()); });
            return std::move(*result);
        }
    }
    /// Submits the item after `seconds` on the process clock; the caller may cancel it meanwhile.
    void asyncAfter(double seconds, WorkItemRef item);
    WorkItemRef asyncAfter(double seconds, std::function<void()> block);

    /// How many pieces of work were submitted so far (a `sync` that waited in line counts too): a
    /// caller that finds it unchanged since its own submission knows nothing is queued behind it.
    std::uint64_t submissions() const;

    /// True when the calling thread is running work of this queue.
    bool isCurrent() const;
    /// The queue whose work the calling thread is running, or nullptr on a thread of no queue.
    static QueueRef current();
    /// True on the main thread: the process's first thread until a thread serves the main loop,
    /// then the thread that served it last.
    static bool isMainThread();

    explicit DispatchQueue(std::shared_ptr<State> state);

private:
    std::shared_ptr<State> state_;
};

/// The main loop: a host's main thread (the process's first thread) runs it once its set-up is
/// done; a test fixture runs it on a thread it owns.
class MainLoop {
public:
    /// Serves the main queue on the calling thread until `stop()`.
    static void run();
    /// A new thread that runs the loop (and so becomes the main thread); it serves on return.
    static std::thread runOnNewThread();
    /// Runs what the main queue holds now, on the calling thread, then returns.
    static void drain();
    static void stop();
};

}  // namespace platform::dispatch
