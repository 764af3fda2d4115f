#pragma once
// A runtime object standing for a C++ object of a library, so that the object runtime can send
// it the selectors its class lists: each method finds the C++ object behind the receiver and
// calls it. `classMethod` is for what is sent to a class (initialisers, shared instances): it
// ignores the receiver.
#include <memory>
#include <type_traits>
#include <utility>

#include "platform/objc/Class.hpp"
#include "platform/objc/Implementation.hpp"
#include "platform/objc/NSObject.hpp"

namespace platform::objc {

template <class T>
class BridgedObject final : public NSObject {
public:
    BridgedObject(Class* cls, std::shared_ptr<T> target) : NSObject(cls), target_(std::move(target)) {}

    const std::shared_ptr<T>& target() const { return target_; }
    /// The C++ object behind `receiver`; none when it stands for no T.
    static std::shared_ptr<T> targetOf(id receiver) {
        auto* bridged = dynamic_cast<BridgedObject*>(receiver);
        return bridged ? bridged->target_ : nullptr;
    }

private:
    std::shared_ptr<T> target_;
};

/// A method whose body `f(T&, A...)` runs on the C++ object behind the receiver; a receiver that
/// stands for no T gives the default result.
template <class T, class R, class... A, class F>
MethodDescription bridgedMethod(const char* selector, F f) {
    return MethodDescription{selector, imp<R, A...>([f](id self, A... args) -> R {
                                 auto target = BridgedObject<T>::targetOf(self);
                                 if constexpr (std::is_void_v<R>) {
                                     if (target) f(*target, std::forward<A>(args)...);
                                 } else {
                                     return target ? f(*target, std::forward<A>(args)...) : R{};
                                 }
                             }),
                             ""};
}

/// A method whose body `f(A...)` does not depend on the receiver.
template <class R, class... A, class F>
MethodDescription classMethod(const char* selector, F f) {
    return MethodDescription{selector, imp<R, A...>([f](id, A... args) -> R { return f(std::forward<A>(args)...); }), ""};
}

}  // namespace platform::objc
