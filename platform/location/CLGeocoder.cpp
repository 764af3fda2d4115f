/*
 * Takes the scripted reply at call time and completes later on the main queue, so replies follow
 * request order and a request without a handler still uses one up.
 */
#include "platform/location/CLGeocoder.hpp"

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/location/LocationDriver.hpp"

namespace platform::location {

void CLGeocoder::reverseGeocodeLocation(const CLLocation& location, CompletionHandler completionHandler) {
    auto reply = LocationDriver::takeGeocodeReply(location);
    if (!completionHandler) return;
    dispatch::DispatchQueue::main()->async(
        [reply = std::move(reply), completion = std::move(completionHandler)] { completion(reply.placemarks, reply.error); });
}

}  // namespace platform::location
