#pragma once
// The completion handler a session hands its delegate with a question (a redirect, a challenge,
// a response, a response to cache). The delegate may call it at once or later, from any thread;
// the first call is the answer and later ones are ignored. Copies share one answer. When the
// last copy goes away unanswered, the session's drop action runs instead (it cancels the task),
// so a delegate that forgets to answer never leaves a task waiting for ever.
#include <atomic>
#include <functional>
#include <memory>
#include <utility>

namespace platform::network {

template <typename... Args>
class DelegateCompletion {
public:
    DelegateCompletion(std::function<void(Args...)> answer, std::function<void()> dropped)
        : state_(std::make_shared<State>(std::move(answer), std::move(dropped))) {}

    void operator()(Args... args) const {
        if (state_->answered.exchange(true)) return;
        auto answer = std::move(state_->answer);
        state_->dropped = nullptr;
        answer(std::forward<Args>(args)...);
    }

    /// True once the handler has been called.
    bool answered() const { return state_->answered; }

private:
    struct State {
        State(std::function<void(Args...)> a, std::function<void()> d) : answer(std::move(a)), dropped(std::move(d)) {}
        ~State() {
            if (!answered && dropped) dropped();
        }
        std::atomic<bool> answered{false};
        std::function<void(Args...)> answer;
        std::function<void()> dropped;
    };
    std::shared_ptr<State> state_;
};

}  // namespace platform::network
