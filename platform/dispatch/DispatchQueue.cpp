#include "platform/dispatch/DispatchQueue.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dispatch/Clock.hpp"
#include "platform/dispatch/DispatchSemaphore.hpp"
#include "platform/dispatch/SpinWait.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::dispatch {

enum class QueueKind { Serial, Main, Concurrent };

struct DispatchQueue::State : std::enable_shared_from_this<DispatchQueue::State> {
    std::string label;
    QueueKind kind;
    std::mutex mutex;
    std::condition_variable cv;
    // Threads waiting on `cv`: a submission wakes one only when someone sleeps, so a busy or
    // spinning worker costs its callers no system call.
    unsigned sleepers = 0;
    std::deque<std::function<void()>> tasks;
    // Mirrors `tasks.size()` for a worker that watches for work without the lock; and counts
    // every submission, so a caller can tell whether anything was queued after its own task.
    std::atomic<std::size_t> queued{0};
    std::atomic<std::uint64_t> submissions{0};
    std::vector<std::thread> workers;
    bool stopping = false;
    // Serial queues: someone runs on the queue, its worker or a `sync` caller on its own thread.
    bool busy = false;
    // The task the worker just ran gave the queue to a waiting `sync` caller, who frees it.
    bool turnHandedOver = false;
    std::condition_variable syncTurn;
    // A main queue the test-only reset replaced: work sent to it is dropped, never kept, since
    // a task holding its own queue would keep both alive for good.
    bool retired = false;
    // Main loop bookkeeping. Until a thread serves the main queue, the main thread is the
    // process's first thread; afterwards it is the thread that served it last.
    bool loopStopRequested = false;
    std::thread::id mainThreadId;
    int serving = 0;  // threads inside MainLoop::run or drain

    bool isMainThreadLocked() const {
        if (mainThreadId == std::thread::id()) return ::gettid() == ::getpid();
        return mainThreadId == std::this_thread::get_id();
    }
    // The queue object over this state, for DispatchQueue::current().
    std::weak_ptr<DispatchQueue> owner;

    State(std::string l, QueueKind k) : label(std::move(l)), kind(k) {}

    /// The task's submission number; 0 when the queue is retired and the task was dropped.
    std::uint64_t enqueue(std::function<void()> task);
    /// True when a sleeping thread must be woken for the task.
    bool pushLocked(std::function<void()> task);
    /// Waits on `cv` until `ready()`, counted as a sleeper meanwhile.
    template <typename Ready>
    void sleepUntil(std::unique_lock<std::mutex>& lock, Ready ready) {
        while (!ready()) {
            ++sleepers;
            cv.wait(lock);
            --sleepers;
        }
    }
    /// A worker that just ran out of work watches for more for a moment before it sleeps: a
    /// caller submitting a stream of work then never pays for a wake-up.
    void spinForWork();
    void workerLoop();
    /// Runs `block` on the calling thread with the queue held, once earlier work is done.
    void syncOnCallersThread(const std::function<void()>& block);
    void release();
};

namespace {

thread_local const DispatchQueue::State* tCurrentQueue = nullptr;

struct CurrentScope {
    const DispatchQueue::State* previous;
    explicit CurrentScope(const DispatchQueue::State* s) : previous(tCurrentQueue) { tCurrentQueue = s; }
    ~CurrentScope() { tCurrentQueue = previous; }
};

// The process-wide queues are never destroyed: other threads may still reach them while the
// process exits.
struct Singletons {
    std::mutex mutex;
    std::shared_ptr<DispatchQueue::State> mainState;
    QueueRef mainQueue;
    QueueRef globalQueue;
};
Singletons& singletons() {
    static auto* s = new Singletons;
    return *s;
}

QueueRef mainQueueLocked() {
    if (!singletons().mainQueue) {
        singletons().mainState = std::make_shared<DispatchQueue::State>("main-thread", QueueKind::Main);
        singletons().mainQueue = std::make_shared<DispatchQueue>(singletons().mainState);
        singletons().mainState->owner = singletons().mainQueue;
    }
    return singletons().mainQueue;
}

}  // namespace

bool DispatchQueue::State::pushLocked(std::function<void()> task) {
    tasks.push_back(std::move(task));
    queued.store(tasks.size(), std::memory_order_release);
    submissions.fetch_add(1, std::memory_order_release);
    if (workers.empty() && kind != QueueKind::Main) {
        // Started on first use; the threads keep the state alive until they have drained.
        unsigned n = kind == QueueKind::Serial ? 1 : std::max(4u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) workers.emplace_back([self = shared_from_this()] { self->workerLoop(); });
    }
    return sleepers > 0;
}

std::uint64_t DispatchQueue::State::enqueue(std::function<void()> task) {
    bool wake;
    std::uint64_t number;
    {
        std::lock_guard lock(mutex);
        if (retired) return 0;  // `task` is released after the lock, with the parameters
        wake = pushLocked(std::move(task));
        number = submissions.load(std::memory_order_relaxed);
    }
    if (wake) cv.notify_one();
    return number;
}

void DispatchQueue::State::spinForWork() {
    spinUntil(std::chrono::microseconds(20), [this] { return queued.load(std::memory_order_acquire) != 0; });
}

void DispatchQueue::State::workerLoop() {
    CurrentScope scope(this);
    const bool serial = kind == QueueKind::Serial;
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex);
            if (serial && tasks.empty() && !stopping && !busy) {
                lock.unlock();
                spinForWork();
                lock.lock();
            }
            sleepUntil(lock, [&] { return !busy && (stopping || !tasks.empty()); });
            if (tasks.empty()) return;  // stopping and drained
            task = std::move(tasks.front());
            tasks.pop_front();
            queued.store(tasks.size(), std::memory_order_release);
            busy = serial;
        }
        task();
        task = nullptr;  // its captures go before the next task starts, as they would on the queue
        if (!serial) continue;
        std::lock_guard lock(mutex);
        if (turnHandedOver) turnHandedOver = false;  // the `sync` caller frees the queue
        else busy = false;
    }
}

void DispatchQueue::State::release() {
    bool wake;
    {
        std::lock_guard lock(mutex);
        busy = false;
        // A worker asleep with nothing to do would only wake to sleep again.
        wake = sleepers > 0 && (stopping || !tasks.empty());
    }
    if (wake) cv.notify_one();
}

void DispatchQueue::State::syncOnCallersThread(const std::function<void()>& block) {
    struct Release {
        State& state;
        ~Release() { state.release(); }
    };
    {
        std::unique_lock lock(mutex);
        if (busy || !tasks.empty()) {
            // Wait in line: the worker hands the queue over when it reaches this turn.
            bool granted = false;
            const bool wake = pushLocked([this, &granted] {
                {
                    std::lock_guard turnLock(mutex);
                    granted = true;
                    turnHandedOver = true;
                }
                syncTurn.notify_all();
            });
            if (wake) cv.notify_one();
            syncTurn.wait(lock, [&] { return granted; });
        } else {
            busy = true;
        }
    }
    Release release{*this};
    CurrentScope scope(this);
    block();
}

DispatchQueue::DispatchQueue(std::shared_ptr<State> state) : state_(std::move(state)) {}

DispatchQueue::~DispatchQueue() {
    if (state_->kind == QueueKind::Main) return;
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        workers.swap(state_->workers);
    }
    state_->cv.notify_all();
    for (auto& t : workers) {
        // The last reference may go away on one of the queue's own threads.
        if (t.get_id() == std::this_thread::get_id()) t.detach();
        else t.join();
    }
}

QueueRef DispatchQueue::make(std::string label) {
    auto queue = std::make_shared<DispatchQueue>(std::make_shared<State>(std::move(label), QueueKind::Serial));
    queue->state_->owner = queue;
    return queue;
}

QueueRef DispatchQueue::main() {
    std::lock_guard lock(singletons().mutex);
    return mainQueueLocked();
}

QueueRef DispatchQueue::global() {
    std::lock_guard lock(singletons().mutex);
    if (!singletons().globalQueue) {
        singletons().globalQueue = std::make_shared<DispatchQueue>(std::make_shared<State>("global-default", QueueKind::Concurrent));
        singletons().globalQueue->state_->owner = singletons().globalQueue;
    }
    return singletons().globalQueue;
}

const std::string& DispatchQueue::label() const { return state_->label; }
bool DispatchQueue::isMain() const { return state_->kind == QueueKind::Main; }
bool DispatchQueue::isConcurrent() const { return state_->kind == QueueKind::Concurrent; }

void DispatchQueue::async(std::function<void()> block) { state_->enqueue(std::move(block)); }

std::uint64_t DispatchQueue::submit(std::function<void()> block) { return state_->enqueue(std::move(block)); }

void DispatchQueue::async(WorkItemRef item) {
    state_->enqueue([item = std::move(item)] { item->perform(); });
}

void DispatchQueue::sync(const std::function<void()>& block) {
    if (isCurrent()) {
        block();
        return;
    }
    if (state_->kind == QueueKind::Serial) {
        state_->syncOnCallersThread(block);
        return;
    }
    if (state_->kind == QueueKind::Main) {
        bool inlineOnMain = false;
        {
            std::lock_guard lock(state_->mutex);
            inlineOnMain = state_->serving == 0 && state_->isMainThreadLocked();
        }
        if (inlineOnMain) {
            // The main thread itself waits: with no loop running nothing else would serve it.
            CurrentScope scope(state_.get());
            block();
            return;
        }
    }
    // The waiter wakes when the task is gone, whether it ran or was dropped unrun by the test
    // reset of a retired queue; then nothing else will serve it, so the block runs here.
    struct Handoff {
        std::mutex m;
        std::condition_variable cv;
        bool finished = false;
        bool ran = false;
    } handoff;
    struct Signal {
        explicit Signal(Handoff& h) : handoff(h) {}
        Signal(const Signal&) = delete;
        Handoff& handoff;
        ~Signal() {
            // Notified under the lock: the waiter's stack may go as soon as it sees `finished`.
            std::lock_guard lock(handoff.m);
            handoff.finished = true;
            handoff.cv.notify_one();
        }
    };
    state_->enqueue([&block, signal = std::make_shared<Signal>(handoff)] {
        block();
        signal->handoff.ran = true;  // published by the signal's unlock
    });
    std::unique_lock lock(handoff.m);
    if (!handoff.cv.wait_for(lock, std::chrono::seconds(1), [&] { return handoff.finished; }) &&
        state_->kind == QueueKind::Main) {
        bool unserved = false;
        {
            std::lock_guard stateLock(state_->mutex);
            unserved = state_->serving == 0 && !state_->retired;
        }
        if (unserved) {
            // As on the platform the call keeps waiting; the line says what would end the wait.
            std::fprintf(stderr,
                         "platform: a call has waited 1 s for the main queue, which no thread serves: the host's "
                         "main thread must run platform::dispatch::MainLoop::run()\n");
        }
    }
    handoff.cv.wait(lock, [&] { return handoff.finished; });
    if (handoff.ran) return;
    lock.unlock();
    block();
}

void DispatchQueue::asyncAfter(double seconds, WorkItemRef item) {
    Clock::current()->schedule(seconds, shared_from_this(), std::move(item));
}

WorkItemRef DispatchQueue::asyncAfter(double seconds, std::function<void()> block) {
    auto item = makeWorkItem(std::move(block));
    asyncAfter(seconds, item);
    return item;
}

std::uint64_t DispatchQueue::submissions() const { return state_->submissions.load(std::memory_order_acquire); }

bool DispatchQueue::isCurrent() const { return tCurrentQueue == state_.get(); }

QueueRef DispatchQueue::current() { return tCurrentQueue ? tCurrentQueue->owner.lock() : nullptr; }

bool DispatchQueue::isMainThread() {
    auto main = DispatchQueue::main();
    std::lock_guard lock(main->state_->mutex);
    return main->state_->isMainThreadLocked();
}

namespace {

std::shared_ptr<DispatchQueue::State> mainState() {
    std::lock_guard lock(singletons().mutex);
    mainQueueLocked();
    return singletons().mainState;
}

// Serves the main queue on the calling thread, which becomes the main thread. With
// `untilStopped` it waits for work until `stop()`; otherwise it returns once the queue is empty.
void serveMainQueue(bool untilStopped) {
    auto s = mainState();
    {
        std::lock_guard lock(s->mutex);
        s->mainThreadId = std::this_thread::get_id();
        ++s->serving;
    }
    struct Serving {
        DispatchQueue::State& state;
        ~Serving() {
            std::lock_guard lock(state.mutex);
            --state.serving;
        }
    } serving{*s};
    CurrentScope scope(s.get());
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(s->mutex);
            if (untilStopped) {
                s->sleepUntil(lock, [&] { return s->loopStopRequested || !s->tasks.empty(); });
                if (s->loopStopRequested) {
                    s->loopStopRequested = false;
                    return;
                }
            } else if (s->tasks.empty()) {
                return;
            }
            task = std::move(s->tasks.front());
            s->tasks.pop_front();
            s->queued.store(s->tasks.size(), std::memory_order_release);
        }
        task();
    }
}

}  // namespace

void MainLoop::run() { serveMainQueue(true); }

std::thread MainLoop::runOnNewThread() {
    // The marker runs once the new thread serves; until then the caller stays the main thread.
    DispatchSemaphore serving;
    DispatchQueue::main()->async([&serving] { serving.signal(); });
    std::thread thread([] { run(); });
    serving.wait();
    return thread;
}

void MainLoop::drain() { serveMainQueue(false); }

void MainLoop::stop() {
    auto s = mainState();
    {
        std::lock_guard lock(s->mutex);
        s->loopStopRequested = true;
    }
    s->cv.notify_all();
}

namespace detail {
// Called by the test-only reset: a fresh main queue, pending work dropped.
void resetMainQueue() {
    std::shared_ptr<DispatchQueue::State> old;
    QueueRef oldQueue;  // released last, outside every lock
    {
        std::lock_guard lock(singletons().mutex);
        oldQueue = std::move(singletons().mainQueue);
        old = std::move(singletons().mainState);
    }
    if (!old) return;
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard lock(old->mutex);
        old->retired = true;
        old->loopStopRequested = true;  // a loop still serving the old queue returns
        dropped.swap(old->tasks);
        old->queued.store(0, std::memory_order_release);
    }
    old->cv.notify_all();
    // Released here, outside every lock: their captures may reach the queues again.
}
}  // namespace detail

}  // namespace platform::dispatch
