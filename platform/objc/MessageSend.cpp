/*
 * Prints one line of the form `-[Class selector]: why`; the receiver is dereferenced, so it must
 * not be null.
 */
#include "platform/objc/MessageSend.hpp"

#include "platform/foundation/StandardOutput.hpp"

namespace platform::objc {

void reportUndeliverable(id receiver, const SEL& selector, const char* why) {
    foundation::printLine("-[" + receiver->className() + " " + selector + "]: " + why);
}

}  // namespace platform::objc
