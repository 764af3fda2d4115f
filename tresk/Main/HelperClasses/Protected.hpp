#pragma once
// A value that is only read or written under its own lock. Read-modify-write steps go through
// one `write` call, never a read followed by a write.
#include <mutex>
#include <utility>

#include "tresk/Main/HelperClasses/UnfairLock.hpp"

namespace tresk {

template <typename T>
class Protected {
public:
    Protected() = default;
    explicit Protected(T value) : value_(std::move(value)) {}

    /// A copy of the value.
    T get() const {
        std::lock_guard guard(lock_);
        return value_;
    }
    void set(T value) {
        std::lock_guard guard(lock_);
        value_ = std::move(value);
    }
    /// Runs `body(value&)` with exclusive access and returns its result; an exception from the
    /// body leaves the lock released and propagates.
    template <typename F>
    auto write(F&& body) {
        std::lock_guard guard(lock_);
        return body(value_);
    }
    template <typename F>
    auto read(F&& body) const {
        std::lock_guard guard(lock_);
        return body(static_cast<const T&>(value_));
    }

private:
    mutable UnfairLock lock_;
    T value_{};
};

}  // namespace tresk
