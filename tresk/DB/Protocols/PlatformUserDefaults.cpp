#include "tresk/DB/Protocols/PlatformUserDefaults.hpp"

#include <mutex>

#include "platform/testing/PlatformReset.hpp"

namespace tresk {
namespace {

// Never destroyed: work still running on the library's queues while the process exits uses it.
struct LibrarySuite {
    std::mutex mutex;
    std::shared_ptr<PlatformUserDefaults> suite;
};
LibrarySuite& librarySuite() {
    static auto* l = new LibrarySuite;
    return *l;
}

const platform::testing::ResetHook resetLibrarySuite([] {
    std::shared_ptr<PlatformUserDefaults> old;
    std::lock_guard lock(librarySuite().mutex);
    old = std::move(librarySuite().suite);
});

}  // namespace

PlatformUserDefaults::PlatformUserDefaults(std::shared_ptr<platform::foundation::UserDefaults> suite)
    : suite_(std::move(suite)) {}

std::shared_ptr<PlatformUserDefaults> PlatformUserDefaults::ovanalytics() {
    auto& l = librarySuite();
    std::lock_guard lock(l.mutex);
    if (!l.suite) {
        // Assumed always granted: the name is the library's own, never an app group.
        l.suite = std::make_shared<PlatformUserDefaults>(platform::foundation::UserDefaults::suiteNamed(kOVAnalyticsSuiteName));
    }
    return l.suite;
}

std::shared_ptr<PlatformUserDefaults> PlatformUserDefaults::suiteNamed(std::string_view name) {
    auto suite = platform::foundation::UserDefaults::suiteNamed(name);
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
