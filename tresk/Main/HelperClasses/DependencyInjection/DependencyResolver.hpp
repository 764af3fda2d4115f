#pragma once
// A process-wide registry of shared components keyed by the plain name of the interface they
// are registered under. Resolving a missing or mismatched component yields nullptr and a log
// line naming the key; it never crashes.
#include <any>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "tresk/Main/HelperClasses/Protected.hpp"

namespace tresk {

/// The plain name of a type, without namespaces ("EnvironmentVariables").
std::string plainTypeName(const std::type_info& type);

class DependencyResolver {
public:
    static DependencyResolver& shared();

    template <typename T>
    void registerComponent(std::shared_ptr<T> component) {
        auto key = plainTypeName(typeid(T));
        std::any replaced = std::move(component);
        // Swapped in under the lock; the component it replaces is released after it.
        container_.write([&](auto& map) { std::swap(map[key], replaced); });
    }

    template <typename T>
    std::shared_ptr<T> resolve() {
        auto key = plainTypeName(typeid(T));
        std::shared_ptr<T> found;
        bool present = container_.read([&](const auto& map) {
            auto it = map.find(key);
            if (it == map.end()) return false;
            if (auto* typed = std::any_cast<std::shared_ptr<T>>(&it->second)) found = *typed;
            return true;
        });
        if (!found) reportMissing(key, present);
        return found;
    }

    /// Test-only: forget every component.
    void removeAll();

private:
    void reportMissing(const std::string& key, bool presentUnderAnotherType);
    Protected<std::map<std::string, std::any>> container_;
};

/// A field filled from the container when its owner is built; the owner keeps that component.
template <typename T>
struct Injected {
    Injected() : wrappedValue(DependencyResolver::shared().resolve<T>()) {}
    std::shared_ptr<T> wrappedValue;
    T* operator->() const { return wrappedValue.get(); }
    explicit operator bool() const { return static_cast<bool>(wrappedValue); }
};

}  // namespace tresk
