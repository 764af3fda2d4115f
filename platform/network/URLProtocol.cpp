/*
 * Stores marks in a request's own property dictionary, and keeps the process-wide list of protocol
 * classes. The list is touched only under its mutex, while the property functions take no lock and
 * rely on the caller having the request to itself.
 */
#include "platform/network/URLProtocol.hpp"

#include <algorithm>
#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace platform::network {

namespace {

struct Registry {
    std::mutex mutex;
    std::vector<URLProtocolClassRef> classes;
};

Registry& registry() {
    // Built on first use and never destroyed, so a thread still running at process exit finds a
    // valid mutex and list.
    static Registry* r = new Registry;
    return *r;
}

const testing::ResetHook resetRegistry([] {
    std::lock_guard lock(registry().mutex);
    registry().classes.clear();
});

}  // namespace

std::optional<foundation::Value> URLProtocol::propertyForKey(std::string_view key, const URLRequest& request) {
    auto it = request.properties().find(key);
    if (it == request.properties().end()) return std::nullopt;
    return it->second;
}

void URLProtocol::setProperty(foundation::Value value, std::string_view key, URLRequest& request) {
    request.properties()[std::string(key)] = std::move(value);
}

void URLProtocol::removePropertyForKey(std::string_view key, URLRequest& request) {
    auto it = request.properties().find(key);
    if (it != request.properties().end()) request.properties().erase(it);
}

bool URLProtocolRegistry::registerClass(URLProtocolClassRef protocolClass) {
    if (!protocolClass) return false;
    std::lock_guard lock(registry().mutex);
    auto& list = registry().classes;
    // Erasing first keeps a class listed once and moves it to the front: registering A, B, then A
    // again gives A, B.
    list.erase(std::remove(list.begin(), list.end(), protocolClass), list.end());
    list.insert(list.begin(), std::move(protocolClass));
    return true;
}

void URLProtocolRegistry::unregisterClass(const URLProtocolClassRef& protocolClass) {
    std::lock_guard lock(registry().mutex);
    auto& list = registry().classes;
    list.erase(std::remove(list.begin(), list.end(), protocolClass), list.end());
}

std::vector<URLProtocolClassRef> URLProtocolRegistry::registeredClasses() {
    std::lock_guard lock(registry().mutex);
    // The copy lets the caller go through the classes without the lock; later registrations do not
    // show in it.
    return registry().classes;
}

}  // namespace platform::network
