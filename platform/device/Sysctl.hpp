#pragma once
// The kernel's named values, queried the way the platform's sysctlbyname(3) is: with no buffer
// to learn the size, then with a buffer. Only texts are kept; "hw.machine" (the model
// identifier, such as "iPhone13,3") starts as this machine's architecture name and can be set
// by the demo or a test.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform::device {

class Sysctl {
public:
    /// Driver: sets a value (none removes it). A value is stored with its terminating zero.
    static void setValue(std::string_view name, std::optional<std::string> value);
};

/// 0 on success; -1 for an unknown name or a buffer too small (`*oldlenp` then holds the size
/// needed). With `oldp` null only the size is returned. Setting values (`newp`) is refused.
int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, const void* newp, std::size_t newlen);

}  // namespace platform::device
