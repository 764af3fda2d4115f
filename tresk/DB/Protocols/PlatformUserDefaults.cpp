/*
 * Forwards preference reads and writes to one platform suite held by shared pointer, with no
 * caching, locking or conversion of its own. Instances come from two places: the process-wide
 * library suite, built lazily in a shared slot, and suites looked up by name. A reset hook for
 * tests resets that slot.
 */
#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"

#include <mutex>

#include "platform/testing/PlatformReset.hpp"
#include "platform/foundation/ProcessShared.hpp"

namespace tresk {
namespace {

// Work still running on the library's queues while the process exits uses it.
platform::foundation::ProcessShared<PlatformUserDefaults>& librarySuite() {
    // Assumed always granted: the name is the library's own, never an app group.
    static auto& slot = platform::foundation::ProcessShared<PlatformUserDefaults>::make([] {
        return std::make_shared<PlatformUserDefaults>(platform::foundation::UserDefaults::suiteNamed(kOVAnalyticsSuiteName));
    });
    return slot;
}

// The hook object is built during static initialisation, but the slot is touched only when the
// hook runs, because librarySuite() keeps it in a function-local static.
const platform::testing::ResetHook resetLibrarySuite([] { librarySuite().reset(); });

}  // namespace

// The suite is taken as given and the forwarding methods dereference it, so it must not be null;
// suiteNamed() tests for that before it constructs.
PlatformUserDefaults::PlatformUserDefaults(std::shared_ptr<platform::foundation::UserDefaults> suite)
    : suite_(std::move(suite)) {}

std::shared_ptr<PlatformUserDefaults> PlatformUserDefaults::ovanalytics() { return librarySuite().get(); }

std::shared_ptr<PlatformUserDefaults> PlatformUserDefaults::suiteNamed(std::string_view name) {
    auto suite = platform::foundation::UserDefaults::suiteNamed(name);
    // A refused name is answered with a null pointer here, so no wrapper around an empty suite is
    // made, and the caller must test the result.
    return suite ? std::make_shared<PlatformUserDefaults>(std::move(suite)) : nullptr;
}

void PlatformUserDefaults::setInteger(std::int64_t value, std::string_view key) { suite_->setInteger(value, key); }
void PlatformUserDefaults::setBool(bool value, std::string_view key) { suite_->setBool(value, key); }
void PlatformUserDefaults::setURL(const std::optional<platform::foundation::URL>& url, std::string_view key) {
    suite_->setURL(url, key);
}
void PlatformUserDefaults::setObject(const std::optional<platform::foundation::Value>& value, std::string_view key) {
    suite_->setObject(value, key);
}
std::optional<platform::foundation::Value> PlatformUserDefaults::objectForKey(std::string_view key) {
    return suite_->objectForKey(key);
}
std::optional<std::string> PlatformUserDefaults::stringForKey(std::string_view key) { return suite_->stringForKey(key); }
std::int64_t PlatformUserDefaults::integerForKey(std::string_view key) { return suite_->integerForKey(key); }
bool PlatformUserDefaults::boolForKey(std::string_view key) { return suite_->boolForKey(key); }
void PlatformUserDefaults::removeObjectForKey(std::string_view key) { suite_->removeObjectForKey(key); }
bool PlatformUserDefaults::synchronize() { return suite_->synchronize(); }
void PlatformUserDefaults::registerDefaults(const platform::foundation::Dictionary& defaults) {
    suite_->registerDefaults(defaults);
}

}  // namespace tresk
