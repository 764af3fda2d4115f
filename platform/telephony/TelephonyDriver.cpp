#include "platform/telephony/TelephonyDriver.hpp"

#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::telephony {
namespace {

std::mutex gMutex;
TelephonyDriver::Modem gModem;

const testing::ResetHook resetModem([] {
    std::lock_guard lock(gMutex);
    gModem = TelephonyDriver::Modem{};
});

}  // namespace

void TelephonyDriver::setModem(Modem modem) {
    std::lock_guard lock(gMutex);
    gModem = std::move(modem);
}

TelephonyDriver::Modem TelephonyDriver::modem() {
    std::lock_guard lock(gMutex);
    return gModem;
}

}  // namespace platform::telephony
