/*
 * Computes physical memory as the page count times the page size, both asked of sysconf.
 */
#include "platform/foundation/ProcessInfo.hpp"

#include <unistd.h>

namespace platform::foundation {

ProcessInfo& ProcessInfo::processInfo() {
    static ProcessInfo info;
    return info;
}

std::uint64_t ProcessInfo::physicalMemory() const {
    long pages = ::sysconf(_SC_PHYS_PAGES);
    long pageSize = ::sysconf(_SC_PAGESIZE);
    // sysconf gives -1 on failure, so 0 means the size is unknown.
    if (pages <= 0 || pageSize <= 0) return 0;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize);
}

}  // namespace platform::foundation
