#pragma once
// A process-wide shared object: made on first use, replaceable (tests, installed backends), and
// itself never destroyed, since work on other threads may still reach it while the process
// exits. A replaced object is released outside the slot's lock.
#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace platform::foundation {

template <typename T>
class ProcessShared {
public:
    using Factory = std::function<std::shared_ptr<T>()>;

    /// A slot that lives until the process ends; keep the reference in a function-local static.
    static ProcessShared& make(Factory factory) { return *new ProcessShared(std::move(factory)); }

    /// The current object, made by the factory when there is none.
    std::shared_ptr<T> get() {
        std::lock_guard lock(mutex_);
        if (!value_ && factory_) value_ = factory_();
        return value_;
    }
    /// Replaces the object (nullptr: the factory makes a fresh one on next use).
    void set(std::shared_ptr<T> value) {
        std::shared_ptr<T> old;
        std::lock_guard lock(mutex_);
        old = std::exchange(value_, std::move(value));
    }
    void reset() { set(nullptr); }

private:
    explicit ProcessShared(Factory factory) : factory_(std::move(factory)) {}

    std::mutex mutex_;
    Factory factory_;
    std::shared_ptr<T> value_;
};

}  // namespace platform::foundation
