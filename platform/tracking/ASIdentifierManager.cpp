/*
 * Holds the identifier and the tracking switch in file-level variables behind one mutex, so the
 * shared manager object carries no state and reads and writes may come from different threads.
 */
#include "platform/tracking/ASIdentifierManager.hpp"

#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::tracking {
namespace {

constexpr const char* kZeroIdentifier = "00000000-0000-0000-0000-000000000000";
std::mutex gMutex;
// Never destroyed (held by reference): other threads may still read it while the process exits.
std::string& gIdentifier = *new std::string(kZeroIdentifier);
bool gTrackingEnabled = false;

// Puts both values back under one lock, so no reader sees a half-written string.
const testing::ResetHook resetIdentifier([] {
    std::lock_guard lock(gMutex);
    gIdentifier = kZeroIdentifier;
    gTrackingEnabled = false;
});

}  // namespace

ASIdentifierManager& ASIdentifierManager::shared() {
    static ASIdentifierManager manager;
    return manager;
}

std::string ASIdentifierManager::advertisingIdentifier() const {
    std::lock_guard lock(gMutex);
    return gIdentifier;
}

bool ASIdentifierManager::isAdvertisingTrackingEnabled() const {
    std::lock_guard lock(gMutex);
    return gTrackingEnabled;
}

// Stored as given, with no change of letter case.
void ASIdentifierManager::setAdvertisingIdentifier(std::string uuidText) {
    std::lock_guard lock(gMutex);
    gIdentifier = std::move(uuidText);
}

// Leaves the identifier alone: switching tracking off does not zero it.
void ASIdentifierManager::setAdvertisingTrackingEnabled(bool enabled) {
    std::lock_guard lock(gMutex);
    gTrackingEnabled = enabled;
}

}  // namespace platform::tracking
