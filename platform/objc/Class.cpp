/*
 * Builds a class's method table and answers lookups by walking from the class up through its
 * superclasses until one has the selector. Lookups and changes hold the one lock from `Runtime`,
 * shared by all classes, so a walk sees every table at a single moment. Implementations leave as
 * shared pointers, so one replaced while it runs stays alive for its caller.
 */
#include "platform/objc/Class.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::objc {

Class::Class(std::string name, Class* superclass, bool permanent, const std::vector<MethodDescription>& methods)
    : name_(std::move(name)), superclass_(superclass), permanent_(permanent) {
    // A selector listed twice keeps its last description.
    for (const auto& method : methods) methods_[method.selector] = Entry{method.implementation, method.types};
    baseline_ = methods_;
}

bool Class::isSubclassOfClass(const Class* other) const {
    for (const Class* c = this; c; c = c->superclass_) {
        if (c == other) return true;
    }
    return false;
}

// The caller must hold the runtime's lock, and the pointer is good only while it is held.
// Superclasses are not searched.
const Class::Entry* Class::ownEntryLocked(const SEL& selector) const {
    auto it = methods_.find(selector);
    return it == methods_.end() ? nullptr : &it->second;
}

std::optional<Method> Class::instanceMethod(const SEL& selector) const {
    std::lock_guard lock(Runtime::lock());
    for (const Class* c = this; c; c = c->superclass_) {
        // The handle names the class that owns the entry, so setting an inherited method through
        // it changes the superclass's table.
        if (c->ownEntryLocked(selector)) return Method(const_cast<Class*>(c), selector);
    }
    return std::nullopt;
}

IMP Class::lookUpImplementation(const SEL& selector) const {
    std::lock_guard lock(Runtime::lock());
    for (const Class* c = this; c; c = c->superclass_) {
        if (auto* entry = c->ownEntryLocked(selector)) return entry->implementation;
    }
    return nullptr;
}

bool Class::hasOwnMethod(const SEL& selector) const {
    std::lock_guard lock(Runtime::lock());
    return ownEntryLocked(selector) != nullptr;
}

bool Class::addMethod(const SEL& selector, IMP implementation, std::string types) {
    Entry entry{std::move(implementation), std::move(types)};  // a refused one is released after the unlock
    std::lock_guard lock(Runtime::lock());
    return methods_.try_emplace(selector, std::move(entry)).second;
}

IMP Class::replaceMethod(const SEL& selector, IMP implementation, std::string types) {
    IMP previous;  // released after the unlock
    std::lock_guard lock(Runtime::lock());
    // `implementation` is copied here because the branch below still needs it when the selector is
    // already present.
    auto [it, added] = methods_.try_emplace(selector, Entry{implementation, types});
    if (!added) {
        previous = std::exchange(it->second.implementation, std::move(implementation));
        it->second.types = std::move(types);
    }
    return previous;
}

void Class::setAssociatedValue(const void* key, std::any value, AssociationPolicy policy) {
    associations_.set(key, std::move(value), policy);
}

std::any Class::associatedValue(const void* key) const { return associations_.get(key); }

}  // namespace platform::objc
