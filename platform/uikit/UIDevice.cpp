#include "platform/uikit/UIDevice.hpp"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::uikit {
namespace {

constexpr const char* kDefaultSystemVersion = "17.0";
std::atomic<UIUserInterfaceIdiom> gIdiom{UIUserInterfaceIdiom::phone};
std::mutex gMutex;
// Never destroyed: work on other threads may still reach it while the process exits.
std::string& systemVersionSlot() {
    static auto* version = new std::string(kDefaultSystemVersion);
    return *version;
}

const testing::ResetHook resetDevice([] {
    gIdiom = UIUserInterfaceIdiom::phone;
    std::lock_guard lock(gMutex);
    systemVersionSlot() = kDefaultSystemVersion;
});

}  // namespace

UIDevice& UIDevice::current() {
    // Never destroyed: work on other threads may still read it while the process exits.
    static auto* device = new UIDevice;
    return *device;
}

UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const { return gIdiom.load(); }
void UIDevice::setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { gIdiom = idiom; }

std::string UIDevice::systemVersion() const {
    std::lock_guard lock(gMutex);
    return systemVersionSlot();
}

int UIDevice::systemMajorVersion() const { return std::atoi(systemVersion().c_str()); }

void UIDevice::setSystemVersion(std::string version) {
    std::lock_guard lock(gMutex);
    systemVersionSlot() = std::move(version);
}

}  // namespace platform::uikit
