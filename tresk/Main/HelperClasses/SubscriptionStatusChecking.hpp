#pragma once
// Where components read the host's subscription status from (the settings request sends it).
namespace tresk {

enum class OVAnalyticsSubscriptionStatus : int { unknown = 0, notSubscribed = 1, subscribed = 2 };

/// Thread: any (the settings request's). Callback: none. Overlap: yes (thread-safe).
class SubscriptionStatusChecking {
public:
    virtual ~SubscriptionStatusChecking() = default;
    virtual OVAnalyticsSubscriptionStatus subscriptionStatus() const = 0;
};

}  // namespace tresk
