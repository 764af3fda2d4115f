/*
 * Gives each object its runtime class; a null or omitted class falls back to the root class,
 * defined on first use.
 */
#include "platform/objc/NSObject.hpp"

#include "platform/objc/Runtime.hpp"

namespace platform::objc {

NSObject::NSObject() : NSObject(classObject()) {}

NSObject::NSObject(Class* objcClass) : isa_(objcClass ? objcClass : classObject()) {}

Class* NSObject::classObject() {
    static Class* cls = Runtime::defineClass("NSObject", nullptr, {});
    return cls;
}

}  // namespace platform::objc
