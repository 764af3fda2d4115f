#pragma once
// A small non-recursive lock held for one short step; never held while calling out.
#include <mutex>

namespace tresk {

class UnfairLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool try_lock() { return mutex_.try_lock(); }
    template <typename F>
    auto locked(F&& body) {
        std::lock_guard guard(mutex_);
        return body();
    }

private:
    std::mutex mutex_;
};

}  // namespace tresk
