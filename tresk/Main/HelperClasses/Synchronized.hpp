#pragma once
// Runs a body under a host-owned mutex; the mutex is released whether the body returns or throws.
#include <mutex>

#include "platform/foundation/NSLock.hpp"

namespace tresk {

template <typename F>
auto synchronized(platform::foundation::NSLock& lock, F&& body) {
    std::lock_guard guard(lock);
    return body();
}

}  // namespace tresk
