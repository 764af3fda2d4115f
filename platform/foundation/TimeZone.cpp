#include "platform/foundation/TimeZone.hpp"

#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <memory>
#include <mutex>
#include <optional>

#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

std::mutex gMutex;
std::optional<std::string> gCurrent;  // set by the driver; otherwise the machine's

const testing::ResetHook resetTimeZone([] {
    std::lock_guard lock(gMutex);
    gCurrent.reset();
});

std::string hostIdentifier() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    if (!zone) return "GMT";
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text.empty() ? "GMT" : text;
}

}  // namespace

TimeZone TimeZone::current() {
    {
        std::lock_guard lock(gMutex);
        if (gCurrent) return TimeZone(*gCurrent);
    }
    return TimeZone(hostIdentifier());
}

void TimeZone::setCurrent(std::string identifier) {
    std::lock_guard lock(gMutex);
    gCurrent = std::move(identifier);
}

}  // namespace platform::foundation
