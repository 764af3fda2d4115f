#pragma once
// An asynchronous sequence with one consumer, as the store's update streams are. The producer
// side (`Continuation`) yields elements and may finish; the consumer asks for one element at a
// time with `next`, whose callback runs on the global queue with the element, or with none once
// the stream has ended: finished and drained, cancelled through the asking task's token, or
// dropped by its consumer. Elements that arrive between two `next` calls are buffered in order.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/store/Task.hpp"

namespace platform::store {

template <typename T>
class AsyncStream {
    struct State;  // below; named here for the producer side

public:
    using NextCallback = std::function<void(std::optional<T>)>;

    class Continuation {
    public:
        /// Adds an element; dropped when the stream has ended.
        void yield(T element) const {
            if (auto state = state_.lock()) state->yield(std::move(element));
        }
        /// No element follows; the consumer receives what is buffered, then the end.
        void finish() const {
            if (auto state = state_.lock()) state->finish();
        }
        /// True once the consumer can receive nothing more (cancelled, dropped or finished).
        bool isTerminated() const {
            auto state = state_.lock();
            return !state || state->isTerminated();
        }

    private:
        friend class AsyncStream;
        std::weak_ptr<State> state_;
    };

    /// A new stream and the producer side that feeds it.
    static std::pair<AsyncStream, Continuation> make() {
        auto state = std::make_shared<State>();
        AsyncStream stream;
        stream.consumer_ = std::make_shared<Consumer>(state);
        Continuation continuation;
        continuation.state_ = state;
        return {std::move(stream), std::move(continuation)};
    }

    /// Asks for the next element. Cancelling `token` while the call waits ends the stream.
    void next(const CancellationTokenRef& token, NextCallback callback) const {
        consumer_->state->next(consumer_->state, token, std::move(callback));
    }

private:
    struct State {
        std::mutex mutex;
        std::deque<T> buffer;
        bool finished = false;    // no more elements will be added
        bool terminated = false;  // nothing more is delivered
        NextCallback waiting;
        std::uint64_t waitingSerial = 0;
        CancellationTokenRef waitingToken;
        std::uint64_t cancelHandler = 0;

        static void deliver(NextCallback callback, std::optional<T> element) {
            dispatch::DispatchQueue::global()->async(
                [callback = std::move(callback), element = std::move(element)]() mutable { callback(std::move(element)); });
        }

        void yield(T element) {
            NextCallback callback;
            CancellationTokenRef token;
            std::uint64_t handler = 0;
            {
                std::lock_guard lock(mutex);
                if (finished || terminated) return;
                if (!waiting) {
                    buffer.push_back(std::move(element));
                    return;
                }
                callback = std::move(waiting);
                waiting = nullptr;
                token = std::move(waitingToken);
                handler = cancelHandler;
                cancelHandler = 0;
            }
            if (token && handler) token->removeHandler(handler);
            deliver(std::move(callback), std::move(element));
        }

        void finish() {
            NextCallback callback;
            CancellationTokenRef token;
            std::uint64_t handler = 0;
            {
                std::lock_guard lock(mutex);
                if (finished || terminated) return;
                finished = true;
                if (!waiting) return;
                terminated = true;
                callback = std::move(waiting);
                waiting = nullptr;
                token = std::move(waitingToken);
                handler = cancelHandler;
            }
            if (token && handler) token->removeHandler(handler);
            deliver(std::move(callback), std::nullopt);
        }

        void terminate() {
            NextCallback callback;
            {
                std::lock_guard lock(mutex);
                if (terminated) return;
                terminated = true;
                buffer.clear();
                callback = std::move(waiting);
                waiting = nullptr;
                waitingToken.reset();
            }
            if (callback) deliver(std::move(callback), std::nullopt);
        }

        bool isTerminated() {
            std::lock_guard lock(mutex);
            return terminated || (finished && buffer.empty());
        }

        void next(const std::shared_ptr<State>& self, const CancellationTokenRef& token, NextCallback callback) {
            std::uint64_t serial = 0;
            {
                std::lock_guard lock(mutex);
                if (!terminated && token && token->isCancelled()) {
                    terminated = true;
                    buffer.clear();
                }
                if (!buffer.empty()) {
                    T element = std::move(buffer.front());
                    buffer.pop_front();
                    deliver(std::move(callback), std::move(element));
                    return;
                }
                if (terminated || finished) {
                    terminated = true;
                    deliver(std::move(callback), std::nullopt);
                    return;
                }
                waiting = std::move(callback);
                serial = ++waitingSerial;
                waitingToken = token;
            }
            if (!token) return;
            // Registered outside the lock: an already cancelled token runs the handler at once.
            std::weak_ptr<State> weak = self;
            std::uint64_t id = token->onCancel([weak] {
                if (auto state = weak.lock()) state->terminate();
            });
            if (id == 0) return;
            bool stillWaiting = false;
            {
                std::lock_guard lock(mutex);
                stillWaiting = waiting && waitingSerial == serial;
                if (stillWaiting) cancelHandler = id;
            }
            if (!stillWaiting) token->removeHandler(id);
        }
    };

    // The consumer's end: when the last copy of the stream goes, the stream ends.
    struct Consumer {
        explicit Consumer(std::shared_ptr<State> s) : state(std::move(s)) {}
        ~Consumer() { state->terminate(); }
        std::shared_ptr<State> state;
    };

    std::shared_ptr<Consumer> consumer_;
};

}  // namespace platform::store
