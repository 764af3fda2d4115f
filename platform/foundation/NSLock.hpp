#pragma once
// A plain mutex with the platform's lock / unlock / try names; usable with std::lock_guard.
#include <mutex>

namespace platform::foundation {

class NSLock {
public:
    void lock() { mutex_.lock(); }
    void unlock() { mutex_.unlock(); }
    bool tryLock() { return mutex_.try_lock(); }
    bool try_lock() { return mutex_.try_lock(); }

private:
    std::mutex mutex_;
};

}  // namespace platform::foundation
