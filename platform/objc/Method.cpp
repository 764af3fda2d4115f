/*
 * Each operation finds its entry afresh in the owner's own table, without going up to
 * superclasses. A handle whose entry is gone, say after a reset, therefore reads as null or empty
 * and writes nothing.
 */
#include "platform/objc/Method.hpp"

#include "platform/objc/Class.hpp"
#include "platform/objc/Runtime.hpp"

namespace platform::objc {

IMP Method::implementation() const {
    std::lock_guard lock(Runtime::lock());
    auto* entry = owner_->ownEntryLocked(selector_);
    return entry ? entry->implementation : nullptr;
}

std::string Method::typeEncoding() const {
    std::lock_guard lock(Runtime::lock());
    auto* entry = owner_->ownEntryLocked(selector_);
    return entry ? entry->types : std::string();
}

IMP Method::setImplementation(IMP implementation) const {
    std::lock_guard lock(Runtime::lock());
    auto it = owner_->methods_.find(selector_);
    if (it == owner_->methods_.end()) return nullptr;
    // After the swap the parameter holds the old implementation, which is what the caller gets.
    std::swap(it->second.implementation, implementation);
    return implementation;
}

// Both entries are found before either changes, so a missing one leaves both as they were. The
// type strings stay in place.
void exchangeImplementations(const Method& first, const Method& second) {
    std::lock_guard lock(Runtime::lock());
    auto a = first.owner()->methods_.find(first.selector());
    auto b = second.owner()->methods_.find(second.selector());
    if (a == first.owner()->methods_.end() || b == second.owner()->methods_.end()) return;
    std::swap(a->second.implementation, b->second.implementation);
}

}  // namespace platform::objc
