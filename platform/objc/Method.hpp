#pragma once
// A handle on one entry of a class's method table: the class that owns it and its selector.
// Reads and writes go to the table under the runtime's lock, so a handle taken before an
// exchange sees the exchanged implementation, as on the platform.
#include <string>
#include <utility>

#include "platform/objc/Implementation.hpp"

namespace platform::objc {

class Class;

class Method {
public:
    Method(Class* owner, SEL selector) : owner_(owner), selector_(std::move(selector)) {}

    Class* owner() const { return owner_; }
    const SEL& selector() const { return selector_; }
    IMP implementation() const;
    std::string typeEncoding() const;
    /// Gives the implementation it replaces.
    IMP setImplementation(IMP implementation) const;

private:
    Class* owner_;
    SEL selector_;
};

/// Swaps the implementations of two methods in one step.
void exchangeImplementations(const Method& first, const Method& second);

}  // namespace platform::objc
