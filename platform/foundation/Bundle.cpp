/*
 * Keeps one process-wide information dictionary, read and changed only under gMutex. The defaults
 * are filled in on first use, not at start-up, and gCustomised tells that untouched state apart
 * from a dictionary deliberately set to none. A test reset clears both, so the next access builds
 * the defaults afresh.
 */
#include "platform/foundation/Bundle.hpp"

#include <mutex>

#include "platform/foundation/Sandbox.hpp"
#include "platform/testing/PlatformReset.hpp"

namespace platform::foundation {
namespace {

std::mutex gMutex;
bool gCustomised = false;
// Never destroyed: work on other threads may still reach it while the process exits.
std::optional<Dictionary>& storedInfo() {
    static auto* info = new std::optional<Dictionary>;
    return *info;
}

const testing::ResetHook resetBundle([] {
    std::lock_guard lock(gMutex);
    gCustomised = false;
    storedInfo().reset();
});

Dictionary defaultInfo() {
    return {{kCFBundleShortVersionStringKey, Value("1.0")},
            {kCFBundleVersionKey, Value("1")},
            {kCFBundleIdentifierKey, Value(Sandbox::bundleIdentifier())},
            {kCFBundleNameKey, Value("Orvanta Host")}};
}

// Called with gMutex held.
std::optional<Dictionary>& info() {
    if (!gCustomised) {
        storedInfo() = defaultInfo();
        gCustomised = true;
    }
    return storedInfo();
}

}  // namespace

Bundle& Bundle::main() {
    // Never destroyed: work on other threads may still read it while the process exits.
    static auto* bundle = new Bundle;
    return *bundle;
}

std::optional<Dictionary> Bundle::infoDictionary() const {
    std::lock_guard lock(gMutex);
    return info();
}

std::optional<Value> Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    std::lock_guard lock(gMutex);
    // A reference into shared state, so the value is copied out before the lock is released.
    const auto& dict = info();
    if (!dict) return std::nullopt;
    auto it = dict->find(key);
    if (it == dict->end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    // Takes no lock here: the call locks gMutex itself, and that mutex is not recursive.
    auto v = objectForInfoDictionaryKey(kCFBundleIdentifierKey);
    if (v && v->isString()) return *v->asString();
    return std::nullopt;
}

void Bundle::setInfoDictionary(std::optional<Dictionary> newInfo) {
    std::lock_guard lock(gMutex);
    // Set even for none, or info() would put the defaults back.
    gCustomised = true;
    storedInfo() = std::move(newInfo);
}

void Bundle::setInfoValue(std::string_view key, std::optional<Value> value) {
    std::lock_guard lock(gMutex);
    // Starting from info() keeps the other defaults: setting only the version leaves the name in
    // place.
    auto& dict = info();
    if (!dict) dict = Dictionary{};
    if (value) {
        dict->insert_or_assign(std::string(key), std::move(*value));
    } else if (auto it = dict->find(key); it != dict->end()) {
        dict->erase(it);
    }
}

}  // namespace platform::foundation
