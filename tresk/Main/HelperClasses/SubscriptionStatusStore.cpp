/*
 * Keeps one atomic status for the whole process. The static calls load and store it, so every
 * instance answers the same, and a reset hook puts it back to unknown.
 */
#include "tresk/Main/HelperClasses/SubscriptionStatusStore.hpp"

#include <atomic>

#include "platform/testing/PlatformReset.hpp"

namespace tresk {

namespace {

// Written by the host's thread, read by the settings request's: atomic, not locked.
std::atomic<OVAnalyticsSubscriptionStatus> gStatus{OVAnalyticsSubscriptionStatus::unknown};

const platform::testing::ResetHook resetStatus([] { gStatus.store(OVAnalyticsSubscriptionStatus::unknown); });

}  // namespace

OVAnalyticsSubscriptionStatus SubscriptionStatusStore::status() { return gStatus.load(); }

void SubscriptionStatusStore::setStatus(OVAnalyticsSubscriptionStatus status) { gStatus.store(status); }

std::optional<OVAnalyticsSubscriptionStatus> SubscriptionStatusStore::statusFromRawValue(unsigned long rawValue) {
    // The enum runs from 0 to 2 without a gap and the argument is unsigned, so one upper bound
    // keeps the cast valid.
    if (rawValue > 2) return std::nullopt;
    return static_cast<OVAnalyticsSubscriptionStatus>(rawValue);
}

}  // namespace tresk
