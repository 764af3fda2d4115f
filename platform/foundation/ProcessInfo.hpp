#pragma once
// Facts about the process and the machine it runs on, read from the kernel.
#include <cstdint>

namespace platform::foundation {

class ProcessInfo {
public:
    static ProcessInfo& processInfo();
    /// The machine's physical memory in bytes.
    std::uint64_t physicalMemory() const;
};

}  // namespace platform::foundation
