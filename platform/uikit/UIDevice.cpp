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
std::string gSystemVersion = kDefaultSystemVersion;

const testing::ResetHook resetDevice([] {
    gIdiom = UIUserInterfaceIdiom::phone;
    std::lock_guard lock(gMutex);
    gSystemVersion = kDefaultSystemVersion;
});

}  // namespace

UIDevice& UIDevice::current() {
    static UIDevice device;
    return device;
}

UIUserInterfaceIdiom UIDevice::userInterfaceIdiom() const { return gIdiom.load(); }
void UIDevice::setUserInterfaceIdiom(UIUserInterfaceIdiom idiom) { gIdiom = idiom; }

std::string UIDevice::systemVersion() const {
    std::lock_guard lock(gMutex);
    return gSystemVersion;
}

int UIDevice::systemMajorVersion() const { return std::atoi(systemVersion().c_str()); }

void UIDevice::setSystemVersion(std::string version) {
    std::lock_guard lock(gMutex);
    gSystemVersion = std::move(version);
}

}  // namespace platform::uikit
