#pragma once
// A method's implementation as the runtime keeps it: a function of the receiver and the
// message's arguments, type-erased. `imp<R, A...>(f)` wraps a callable; a send names the
// same R and A... and reaches it only when they match.
#include <any>
#include <functional>
#include <memory>
#include <string>

namespace platform::objc {

class NSObject;
using id = NSObject*;
using SEL = std::string;

struct Implementation {
    std::any function;  // std::function<R(id, A...)>
    std::string signature;  // for messages naming the wrong types
};
using IMP = std::shared_ptr<const Implementation>;

template <class R, class... A>
using MethodFunction = std::function<R(id, A...)>;

template <class R, class... A, class F>
IMP imp(F&& f) {
    return std::make_shared<const Implementation>(
        Implementation{MethodFunction<R, A...>(std::forward<F>(f)), typeid(MethodFunction<R, A...>).name()});
}

}  // namespace platform::objc
