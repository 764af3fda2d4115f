#pragma once
// A runtime class: a name, a superclass and a method table keyed by selector. Lookups walk up
// through the superclasses. Every member is thread-safe; implementations are copied out of
// the table and never called under the runtime's lock. Classes are made by `Runtime` and live
// for the process.
#include <any>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/objc/AssociationTable.hpp"
#include "platform/objc/Implementation.hpp"
#include "platform/objc/Method.hpp"

namespace platform::objc {

struct MethodDescription {
    SEL selector;
    IMP implementation;
    std::string types;
};

class Class {
public:
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    /// The runtime name; host classes carry their module ("MyApp.ProfileViewController").
    const std::string& name() const { return name_; }
    Class* superclass() const { return superclass_; }
    /// True for this class and its subclasses.
    bool isSubclassOfClass(const Class* other) const;
    /// `cls` when it is `base` or derives from it, else `base`: the class an object of a
    /// stand-in gets when it is made for a class of the wrong kind.
    static Class* subclassOrBase(Class* cls, Class* base) { return cls && cls->isSubclassOfClass(base) ? cls : base; }

    /// The method for `selector` on this class or the nearest superclass that has one.
    std::optional<Method> instanceMethod(const SEL& selector) const;
    /// The implementation a message to an instance runs, or none.
    IMP lookUpImplementation(const SEL& selector) const;
    bool instancesRespondToSelector(const SEL& selector) const { return static_cast<bool>(lookUpImplementation(selector)); }
    bool hasOwnMethod(const SEL& selector) const;

    /// Adds a method of this class's own; false (and nothing changes) when it already has one.
    /// A method only inherited does not count: the new one overrides it.
    bool addMethod(const SEL& selector, IMP implementation, std::string types);
    /// Sets this class's own method, adding it when missing; gives the own implementation it
    /// replaced, or none.
    IMP replaceMethod(const SEL& selector, IMP implementation, std::string types);

    /// Values associated with the class object itself; they are not inherited.
    void setAssociatedValue(const void* key, std::any value, AssociationPolicy policy);
    std::any associatedValue(const void* key) const;

private:
    friend class Runtime;
    friend class Method;
    friend void exchangeImplementations(const Method&, const Method&);
    struct Entry {
        IMP implementation;
        std::string types;
    };

    Class(std::string name, Class* superclass, bool permanent, const std::vector<MethodDescription>& methods);
    const Entry* ownEntryLocked(const SEL& selector) const;

    std::string name_;
    Class* superclass_;
    bool permanent_;
    std::map<SEL, Entry> methods_;   // guarded by the runtime's lock
    std::map<SEL, Entry> baseline_;  // as defined; a reset restores it
    AssociationTable associations_;
};

}  // namespace platform::objc
