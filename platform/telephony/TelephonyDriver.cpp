#include "platform/telephony/TelephonyDriver.hpp"

#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::telephony {
namespace {

std::mutex gMutex;
// Never destroyed: work on other threads may still reach it while the process exits.
TelephonyDriver::Modem& installedModem() {
    static auto* m = new TelephonyDriver::Modem;
    return *m;
}

const testing::ResetHook resetModem([] {
    std::lock_guard lock(gMutex);
    installedModem() = TelephonyDriver::Modem{};
});

}  // namespace

void TelephonyDriver::setModem(Modem modem) {
    std::lock_guard lock(gMutex);
    installedModem() = std::move(modem);
}

TelephonyDriver::Modem TelephonyDriver::modem() {
    std::lock_guard lock(gMutex);
    return installedModem();
}

}  // namespace platform::telephony
