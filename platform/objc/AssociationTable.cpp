/*
 * Each call holds the table's one mutex, and whatever a write displaces is moved to a local so
 * that its destructor runs after the unlock; the policy argument has no effect.
 */
#include "platform/objc/AssociationTable.hpp"

#include <utility>

namespace platform::objc {

void AssociationTable::set(const void* key, std::any value, AssociationPolicy) {
    std::any previous;
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    if (!value.has_value()) {
        if (it != values_.end()) {
            previous = std::move(it->second);
            values_.erase(it);
        }
    } else if (it != values_.end()) {
        previous = std::exchange(it->second, std::move(value));
    } else {
        values_.emplace(key, std::move(value));
    }
    // `previous` is declared before the guard, so it is released after the unlock.
}

std::any AssociationTable::get(const void* key) const {
    std::lock_guard lock(mutex_);
    auto it = values_.find(key);
    return it == values_.end() ? std::any{} : it->second;
}

// Swapping with an empty map clears the table in one step; the old values die with `previous`,
// after the guard.
void AssociationTable::removeAll() {
    std::map<const void*, std::any> previous;
    std::lock_guard lock(mutex_);
    previous.swap(values_);
}

}  // namespace platform::objc
