/*
 * Adds the newline before taking the lock, then writes and flushes the whole line as one unit
 * under it.
 */
#include "platform/foundation/StandardOutput.hpp"

#include <cstdio>
#include <mutex>
#include <string>

namespace platform::foundation {

void printLine(std::string_view line) {
    static std::mutex mutex;
    std::string whole(line);
    whole.push_back('\n');
    std::lock_guard lock(mutex);
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

}  // namespace platform::foundation
