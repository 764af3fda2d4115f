#pragma once
// The root of runtime objects: each knows its runtime class, which decides what a message to
// it runs, and carries associated values. A C++ stand-in passes its class to the constructor;
// a host object passes the runtime class it was made for.
#include <any>
#include <string>

#include "platform/objc/AssociationTable.hpp"
#include "platform/objc/Class.hpp"

namespace platform::objc {

class NSObject {
public:
    NSObject();
    explicit NSObject(Class* objcClass);
    virtual ~NSObject() = default;
    NSObject(const NSObject&) = delete;
    NSObject& operator=(const NSObject&) = delete;

    static Class* classObject();

    Class* objcClass() const { return isa_; }
    const std::string& className() const { return isa_->name(); }
    bool respondsToSelector(const SEL& selector) const { return isa_->instancesRespondToSelector(selector); }
    bool isKindOfClass(const Class* cls) const { return isa_->isSubclassOfClass(cls); }

    /// An empty value removes the association.
    void setAssociatedValue(const void* key, std::any value, AssociationPolicy policy) {
        associations_.set(key, std::move(value), policy);
    }
    std::any associatedValue(const void* key) const { return associations_.get(key); }

private:
    Class* isa_;
    AssociationTable associations_;
};

}  // namespace platform::objc
