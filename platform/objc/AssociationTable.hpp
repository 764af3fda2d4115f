#pragma once
// Values associated with one object (or class object) under opaque keys: the address of a
// static. Thread-safe; a value is released outside the lock, since its destructor may reach
// back into the runtime.
#include <any>
#include <map>
#include <mutex>

#include "platform/objc/AssociationPolicy.hpp"

namespace platform::objc {

class AssociationTable {
public:
    /// An empty value removes the association.
    void set(const void* key, std::any value, AssociationPolicy policy);
    /// The value, or an empty one when there is none.
    std::any get(const void* key) const;
    void removeAll();

private:
    mutable std::mutex mutex_;
    std::map<const void*, std::any> values_;
};

}  // namespace platform::objc
