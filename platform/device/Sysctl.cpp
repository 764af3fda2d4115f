/*
 * Answers size and copy queries from one table of named texts under one mutex; `setValue` and the
 * test reset change that same table.
 */
#include "platform/device/Sysctl.hpp"

#include <sys/utsname.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::device {
namespace {

std::map<std::string, std::string, std::less<>> defaults() {
    struct utsname names {};
    std::string machine = ::uname(&names) == 0 ? names.machine : "";
    return {{"hw.machine", machine}};
}

std::mutex gMutex;
std::map<std::string, std::string, std::less<>> gValues = defaults();

const testing::ResetHook resetSysctl([] {
    std::lock_guard lock(gMutex);
    gValues = defaults();
});

}  // namespace

void Sysctl::setValue(std::string_view name, std::optional<std::string> value) {
    std::lock_guard lock(gMutex);
    if (value) {
        gValues.insert_or_assign(std::string(name), std::move(*value));
    } else if (auto it = gValues.find(name); it != gValues.end()) {
        gValues.erase(it);
    }
}

int sysctlbyname(const char* name, void* oldp, std::size_t* oldlenp, const void* newp, std::size_t) {
    if (!name || newp) return -1;
    // Held through the copy, so the value cannot change between the size check and `memcpy`. It
    // can between two calls: if it grew since the caller's size query, the second call fails and
    // reports the new size.
    std::lock_guard lock(gMutex);
    auto it = gValues.find(std::string_view(name));
    if (it == gValues.end()) return -1;
    const std::size_t needed = it->second.size() + 1;
    if (!oldp) {
        if (oldlenp) *oldlenp = needed;
        return 0;
    }
    // The terminating zero counts: "x86_64" needs 7 bytes, so a buffer of 6 is left untouched and
    // `*oldlenp` becomes 7.
    if (!oldlenp || *oldlenp < needed) {
        if (oldlenp) *oldlenp = needed;
        return -1;
    }
    std::memcpy(oldp, it->second.c_str(), needed);
    *oldlenp = needed;
    return 0;
}

}  // namespace platform::device
