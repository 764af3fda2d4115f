#pragma once
// The host's subscription status: one process-wide value, set by the host's configuration and
// read by every settings request through any store instance.
#include <optional>

#include "tresk/Main/HelperClasses/SubscriptionStatusChecking.hpp"

namespace tresk {

class SubscriptionStatusStore final : public SubscriptionStatusChecking {
public:
    OVAnalyticsSubscriptionStatus subscriptionStatus() const override { return status(); }

    static OVAnalyticsSubscriptionStatus status();
    static void setStatus(OVAnalyticsSubscriptionStatus status);
    /// 0, 1 and 2 name a status; other raw values none.
    static std::optional<OVAnalyticsSubscriptionStatus> statusFromRawValue(unsigned long rawValue);
};

}  // namespace tresk
