/*
 * Serves live updates from the store driver's subscription, and the history as a finite stream.
 */
#include "platform/store/Transaction.hpp"

#include "platform/store/StoreDriver.hpp"

namespace platform::store {

Transaction::Stream Transaction::updates() { return StoreDriver::subscribeToTransactionUpdates(); }

Transaction::Stream Transaction::all() {
    auto [stream, continuation] = Stream::make();
    // Filled and finished before it is returned, so later purchases do not appear in it.
    for (auto& entry : StoreDriver::history()) continuation.yield(std::move(entry));
    continuation.finish();
    return stream;
}

}  // namespace platform::store
