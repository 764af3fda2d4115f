#pragma once
// Sending a message: look the selector up on the receiver's class (or, for a send to super,
// on the superclass of the class whose method is running) and call what is found, with the
// argument types named: `send<void, const Data&>(obj, "take:", data)`. A nil receiver gives a
// default result; an unknown selector or mismatched types print a line and do the same.
#include <type_traits>
#include <utility>

#include "platform/objc/Class.hpp"
#include "platform/objc/NSObject.hpp"

namespace platform::objc {

/// Reports a message that could not be delivered.
void reportUndeliverable(id receiver, const SEL& selector, const char* why);

template <class R, class... A>
R invokeImplementation(const IMP& implementation, id receiver, const SEL& selector, std::type_identity_t<A>... args) {
    const auto* function = implementation ? std::any_cast<MethodFunction<R, A...>>(&implementation->function) : nullptr;
    if (!function || !*function) {
        reportUndeliverable(receiver, selector, implementation ? "argument types do not match" : "unrecognized selector");
        if constexpr (std::is_void_v<R>) return;
        else return R{};
    }
    return (*function)(receiver, std::forward<A>(args)...);
}

template <class R = void, class... A>
R send(id receiver, const SEL& selector, std::type_identity_t<A>... args) {
    if (!receiver) {
        if constexpr (std::is_void_v<R>) return;
        else return R{};
    }
    IMP implementation = receiver->objcClass()->lookUpImplementation(selector);
    return invokeImplementation<R, A...>(implementation, receiver, selector, std::forward<A>(args)...);
}

/// `currentClass` is the class whose implementation is sending (not the receiver's class).
template <class R = void, class... A>
R sendSuper(id receiver, const Class* currentClass, const SEL& selector, std::type_identity_t<A>... args) {
    Class* start = currentClass ? currentClass->superclass() : nullptr;
    if (!receiver || !start) {
        if constexpr (std::is_void_v<R>) return;
        else return R{};
    }
    IMP implementation = start->lookUpImplementation(selector);
    return invokeImplementation<R, A...>(implementation, receiver, selector, std::forward<A>(args)...);
}

}  // namespace platform::objc
