/*
 * Opens a status stream by asking the store driver for a new subscription.
 */
#include "platform/store/SubscriptionStatus.hpp"

#include "platform/store/StoreDriver.hpp"

namespace platform::store {

SubscriptionStatus::Stream SubscriptionStatus::updates() { return StoreDriver::subscribeToStatusUpdates(); }

}  // namespace platform::store
