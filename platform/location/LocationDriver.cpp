/*
 * Holds the simulated location system's state in one script under one mutex, and a platform reset
 * replaces that script whole. Fixes and errors go through toUpdatingManagers, which takes a
 * snapshot of the live managers and posts one main-queue job for each that is updating. Geocoding
 * requests use up queued replies first in, first out, and leave their locations on record.
 */
#include "platform/location/LocationDriver.hpp"

#include <deque>
#include <functional>
#include <mutex>

#include "platform/dispatch/DispatchQueue.hpp"
#include "platform/location/CLLocationManager.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::location {
namespace {

struct Script {
    bool servicesEnabled = false;
    CLAuthorizationStatus authorization = CLAuthorizationStatus::notDetermined;
    // Weak, so registration does not keep a manager alive; liveManagers drops the expired entries.
    std::vector<std::weak_ptr<CLLocationManager>> managers;
    std::deque<GeocodeReply> geocodeReplies;
    std::vector<CLLocation> geocoded;
};

std::mutex gMutex;
// Never destroyed: work on other threads may still reach it while the process exits.
Script& script() {
    static auto* s = new Script;
    return *s;
}

const testing::ResetHook resetScript([] {
    std::lock_guard lock(gMutex);
    // This also forgets the registered managers, so one that outlives a reset is left out of later
    // deliveries.
    script() = Script{};
});

// Returns strong references, so the caller can use the managers after gMutex is released and none
// of them dies halfway through.
std::vector<std::shared_ptr<CLLocationManager>> liveManagers() {
    std::lock_guard lock(gMutex);
    std::vector<std::shared_ptr<CLLocationManager>> live;
    std::erase_if(script().managers, [](const auto& m) { return m.expired(); });
    for (const auto& weak : script().managers) {
        if (auto m = weak.lock()) live.push_back(std::move(m));
    }
    return live;
}

/// Runs `deliver` on the main queue for each manager still updating when its turn comes.
void toUpdatingManagers(const std::function<void(CLLocationManager&, CLLocationManagerDelegate&)>& deliver) {
    for (const auto& manager : liveManagers()) {
        // Tested here and again in the job: a manager stopped before its job runs gets nothing,
        // and one started after this test misses this delivery.
        if (!manager->isUpdatingLocation()) continue;
        std::weak_ptr<CLLocationManager> weak = manager;
        dispatch::DispatchQueue::main()->async([weak, deliver] {
            auto m = weak.lock();
            if (!m || !m->isUpdatingLocation()) return;
            // The delegate is looked up when the job runs, so the one set at that moment receives
            // the call. No lock is held during the call, so it may start or stop the manager.
            if (auto delegate = m->delegate()) deliver(*m, *delegate);
        });
    }
}

}  // namespace

void LocationDriver::setLocationServicesEnabled(bool enabled) {
    std::lock_guard lock(gMutex);
    script().servicesEnabled = enabled;
}

void LocationDriver::setAuthorizationStatus(CLAuthorizationStatus status) {
    std::lock_guard lock(gMutex);
    script().authorization = status;
}

void LocationDriver::deliverLocations(const std::vector<CLLocation>& locations) {
    // The fixes are captured by value because the job can run after the caller's vector is gone.
    toUpdatingManagers([locations](CLLocationManager& m, CLLocationManagerDelegate& d) {
        d.locationManagerDidUpdateLocations(m, locations);
    });
}

void LocationDriver::deliverError(const foundation::Error& error) {
    toUpdatingManagers([error](CLLocationManager& m, CLLocationManagerDelegate& d) { d.locationManagerDidFailWithError(m, error); });
}

void LocationDriver::enqueueGeocodeReply(GeocodeReply reply) {
    std::lock_guard lock(gMutex);
    script().geocodeReplies.push_back(std::move(reply));
}

std::vector<CLLocation> LocationDriver::geocodedLocations() {
    std::lock_guard lock(gMutex);
    return script().geocoded;
}

bool LocationDriver::servicesEnabled() {
    std::lock_guard lock(gMutex);
    return script().servicesEnabled;
}

CLAuthorizationStatus LocationDriver::authorization() {
    std::lock_guard lock(gMutex);
    return script().authorization;
}

void LocationDriver::registerManager(const std::shared_ptr<CLLocationManager>& manager) {
    std::lock_guard lock(gMutex);
    script().managers.push_back(manager);
}

GeocodeReply LocationDriver::takeGeocodeReply(const CLLocation& location) {
    std::lock_guard lock(gMutex);
    // Recorded before the queue is looked at, so a request that fails for want of a reply is
    // listed too.
    script().geocoded.push_back(location);
    if (script().geocodeReplies.empty()) {
        return GeocodeReply{std::nullopt, foundation::Error::make(kCLErrorDomain, 2, "The geocoding service is not available.")};
    }
    auto reply = std::move(script().geocodeReplies.front());
    script().geocodeReplies.pop_front();
    return reply;
}

}  // namespace platform::location
