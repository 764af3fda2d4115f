/*
 * Keeps the tracking status in one atomic, so a read from another thread needs no lock.
 */
#include "platform/tracking/ATTrackingManager.hpp"

#include <atomic>

#include "platform/testing/PlatformReset.hpp"

namespace platform::tracking {
namespace {

std::atomic<ATTrackingManager::AuthorizationStatus> gStatus{ATTrackingManager::AuthorizationStatus::notDetermined};

// Registered during static initialisation; a platform reset then returns the status to undecided.
const testing::ResetHook resetTracking([] { gStatus = ATTrackingManager::AuthorizationStatus::notDetermined; });

}  // namespace

ATTrackingManager::AuthorizationStatus ATTrackingManager::trackingAuthorizationStatus() { return gStatus.load(); }

void ATTrackingManager::setTrackingAuthorizationStatus(AuthorizationStatus status) { gStatus = status; }

}  // namespace platform::tracking
