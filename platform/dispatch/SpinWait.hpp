#pragma once
// A short busy wait, for a thread that expects work from another thread within microseconds:
// watching costs less than sleeping and being woken, which costs both threads a system call.
#include <chrono>

namespace platform::dispatch {

/// Watches `done()` for up to `limit`; returns whether it became true.
template <typename Done>
bool spinUntil(std::chrono::nanoseconds limit, Done&& done) {
    const auto until = std::chrono::steady_clock::now() + limit;
    do {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
    } while (std::chrono::steady_clock::now() < until);
    return done();
}

}  // namespace platform::dispatch
