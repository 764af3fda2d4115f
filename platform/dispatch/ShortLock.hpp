#pragma once
// A mutex for critical sections of a few dozen instructions that two busy threads take in turn
// (a caller handing work over, a worker taking it): a thread finding it held spins briefly
// before it sleeps, so a short overlap costs no system call on either side, as it would with
// `std::mutex`. Meets the standard Lockable requirements (`std::lock_guard`, `std::unique_lock`).
#include <pthread.h>

namespace platform::dispatch {

class ShortLock {
public:
    ShortLock() {
        pthread_mutexattr_t attributes;
        pthread_mutexattr_init(&attributes);
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
        pthread_mutex_init(&mutex_, &attributes);
        pthread_mutexattr_destroy(&attributes);
    }
    ~ShortLock() { pthread_mutex_destroy(&mutex_); }
    ShortLock(const ShortLock&) = delete;
    ShortLock& operator=(const ShortLock&) = delete;

    void lock() { pthread_mutex_lock(&mutex_); }
    bool try_lock() { return pthread_mutex_trylock(&mutex_) == 0; }
    void unlock() { pthread_mutex_unlock(&mutex_); }

private:
    pthread_mutex_t mutex_;
};

}  // namespace platform::dispatch
