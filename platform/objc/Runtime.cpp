/*
 * Keeps the process's classes by name and owns them in a separate list, so forgetting a name never
 * frees a class. The name table has its own mutex, while one shared lock guards the method tables;
 * code needing both takes the name mutex first. A reset puts permanent classes back to their
 * baseline tables, drops the names of the others and then clears the associations of all.
 */
#include "platform/objc/Runtime.hpp"

#include <map>
#include <memory>
#include <utility>

#include "platform/testing/PlatformReset.hpp"

namespace platform::objc {
namespace {

struct Registry {
    std::mutex mutex;  // the name table; taken before the method lock, never after
    std::map<std::string, Class*> byName;
    std::vector<std::unique_ptr<Class>> all;  // never freed: objects and statics may outlive a reset
};

Registry& registry() {
    // Allocated and never deleted, so it is ready for static initialisers in other files and still
    // there during static destruction.
    static Registry* instance = new Registry();
    return *instance;
}

}  // namespace

// The reset needs the class internals, so it lives in the class's friend.
struct RuntimeReset {
    static void run();
};

namespace {
const testing::ResetHook resetRuntime([] { RuntimeReset::run(); });
}  // namespace

std::mutex& Runtime::lock() {
    static std::mutex* mutex = new std::mutex();
    return *mutex;
}

Class* Runtime::defineClass(const std::string& name, Class* superclass, const std::vector<MethodDescription>& methods) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A repeated definition gives the existing class; its superclass and methods arguments are
    // ignored.
    if (auto it = r.byName.find(name); it != r.byName.end()) return it->second;
    r.all.push_back(std::unique_ptr<Class>(new Class(name, superclass, true, methods)));
    return r.byName[name] = r.all.back().get();
}

Class* Runtime::allocateClass(const std::string& name, Class* superclass, const std::vector<MethodDescription>& methods) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    if (name.empty() || r.byName.count(name)) return nullptr;
    r.all.push_back(std::unique_ptr<Class>(new Class(name, superclass, false, methods)));
    return r.byName[name] = r.all.back().get();
}

Class* Runtime::lookUpClass(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

void Runtime::addCategory(Class* cls, const std::vector<MethodDescription>& methods) {
    if (!cls) return;
    std::vector<Class::Entry> replaced;  // released after the unlock
    std::lock_guard lock(Runtime::lock());
    for (const auto& method : methods) {
        Class::Entry entry{method.implementation, method.types};
        // Only a permanent class has its table restored by a reset, so only its baseline needs the
        // method. The copy must come before the move below.
        if (cls->permanent_) cls->baseline_[method.selector] = entry;
        replaced.push_back(std::exchange(cls->methods_[method.selector], std::move(entry)));
    }
}

void RuntimeReset::run() { Runtime::resetForTesting(); }

void Runtime::resetForTesting() {
    auto& r = registry();
    std::vector<std::map<SEL, Class::Entry>> released;  // old tables and values die after the unlocks
    std::vector<Class*> classes;
    {
        std::lock_guard names(r.mutex);
        std::lock_guard methods(lock());
        for (auto it = r.byName.begin(); it != r.byName.end();) {
            Class* cls = it->second;
            if (cls->permanent_) {
                // For example, a class defined with `a`, given `b` by a category and then a
                // replaced `a`, gets its first `a` back and keeps `b`; a method added by
                // `addMethod` goes.
                released.push_back(std::exchange(cls->methods_, cls->baseline_));
                ++it;
            } else {
                it = r.byName.erase(it);
            }
        }
        // Taken from `all`, not `byName`, so that classes just forgotten are cleared too.
        for (auto& cls : r.all) classes.push_back(cls.get());
    }
    // Runs with both locks released, because destroying an associated value may call back into the
    // runtime, and neither mutex is recursive.
    for (Class* cls : classes) cls->associations_.removeAll();
}

}  // namespace platform::objc
